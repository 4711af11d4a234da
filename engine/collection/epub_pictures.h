// The title-bar pictures of a book's themed contents pages: plain JPEG
// images of the sizes the pages are laid out for (946 x 99 and 1643 x 66).
#pragma once

#include <string>

std::string EpubTitleBarLeft();
std::string EpubGradientTitleBar();

// A baseline JPEG of one grey level (0-255): every 8 x 8 block holds only
// its mean, so the whole image codes in two bits a block.
std::string SolidGreyJpeg(unsigned width, unsigned height, unsigned grey);
