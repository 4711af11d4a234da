// The calls through which the record list reaches the item (see
// records/record_item.h). Stored by every new item; storing them again is
// harmless.
#pragma once

void StoreItemRecordCalls();
