// The link icons as the product layer asks for them (EngineServices.h):
// a view into the one icon table of link_icons.h.
#include "EngineServices.h"

#include "session/link_icons.h"

LinkIconPicture GetLinkIconPicture(WORD kind) {
  const LinkIconKind which = kind == kLinkPictureDatabase ? LinkIconKind::kDatabase
                             : kind == kLinkPictureView   ? LinkIconKind::kView
                                                          : LinkIconKind::kDocument;
  const LinkIcon& icon = GetLinkIcon(which);
  return LinkIconPicture{icon.Gif, icon.GifSize, icon.Width, icon.Height};
}
