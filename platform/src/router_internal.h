// Pieces the router's source files share inside the platform library.
#pragma once

#include "nnotes/global.h"

#include <cstddef>

namespace nn {
// Removes the Extension Manager registrations whose handler address
// satisfies inLibrary(address, context); returns how many went.
std::size_t DropRegistrationsWhere(bool (*inLibrary)(const void* address, const void* context),
                                   const void* context);
} // namespace nn
