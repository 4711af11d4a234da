// The MIME type of a file name by its extension. The table keeps its rows
// sorted by extension without regard to case, so that a lookup stops at the
// first row past the extension; "cdf" appears twice and the first row wins.
//
// Types come from the Debian media-types list (data/mime.types, the first
// type listed for an extension), except the rows this engine has always
// written its own way (HTML, images, plain text, the office formats, the
// octet-stream rows, message/rfc822 for web archives) and the extensions
// that list lacks, whose types were chosen by hand from common usage and
// are marked so.
#include "session/lookup_tables.h"

#include <cstring>
#include <iterator>

namespace {

struct MimeRow {
  const char* extension;
  const char* type;
};

constexpr MimeRow kMimeTypeTable[] = {
    {"acx", "application/internet-property-stream"},  // chosen by hand
    {"ai", "application/postscript"},
    {"aif", "audio/x-aiff"},
    {"aifc", "audio/x-aiff"},
    {"aiff", "audio/x-aiff"},
    {"asf", "application/vnd.ms-asf"},
    {"asr", "video/x-ms-asf"},  // chosen by hand
    {"asx", "video/x-ms-asf"},  // chosen by hand
    {"au", "audio/basic"},
    {"avi", "video/x-msvideo"},
    {"axs", "application/olescript"},  // chosen by hand
    {"bas", "text/plain"},
    {"bcpio", "application/x-bcpio"},
    {"bin", "application/octet-stream"},
    {"bmp", "image/bmp"},
    {"c", "text/plain"},
    {"cat", "application/vnd.ms-pki.seccat"},
    {"cdf", "application/x-cdf"},
    {"cdf", "application/x-netcdf"},
    {"cer", "application/pkix-cert"},
    {"class", "application/octet-stream"},
    {"clp", "application/x-msclip"},  // chosen by hand
    {"cmx", "image/x-cmx"},  // chosen by hand
    {"cod", "application/vnd.rim.cod"},
    {"cpio", "application/x-cpio"},
    {"crd", "application/x-mscardfile"},  // chosen by hand
    {"crl", "application/pkix-crl"},
    {"crt", "application/x-x509-ca-cert"},
    {"csh", "application/x-csh"},
    {"css", "text/css"},
    {"dcr", "application/x-director"},
    {"der", "application/x-x509-ca-cert"},  // chosen by hand
    {"dir", "application/x-director"},
    {"dll", "application/x-msdos-program"},
    {"dms", "application/octet-stream"},
    {"doc", "application/msword"},
    {"docm", "application/vnd.ms-word.document.macroEnabled.12"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"dot", "application/msword"},
    {"dotm", "application/vnd.ms-word.template.macroEnabled.12"},
    {"dotx", "application/vnd.openxmlformats-officedocument.wordprocessingml.template"},
    {"dvi", "application/x-dvi"},
    {"dxr", "application/x-director"},
    {"eps", "application/postscript"},
    {"etx", "text/x-setext"},
    {"evy", "application/envoy"},  // chosen by hand
    {"exe", "application/octet-stream"},
    {"fif", "application/fractals"},  // chosen by hand
    {"flr", "x-world/x-vrml"},  // chosen by hand
    {"gif", "image/gif"},
    {"gtar", "application/x-gtar"},
    {"gz", "application/gzip"},
    {"h", "text/plain"},
    {"hdf", "application/x-hdf"},
    {"hlp", "application/winhlp"},  // chosen by hand
    {"hqx", "application/mac-binhex40"},
    {"hta", "application/hta"},
    {"htc", "text/x-component"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"htt", "text/webviewhtml"},  // chosen by hand
    {"ico", "image/vnd.microsoft.icon"},
    {"ics", "text/calendar"},
    {"ief", "image/ief"},
    {"iii", "application/x-iphone"},
    {"ins", "application/x-internet-signup"},
    {"isp", "application/x-internet-signup"},
    {"jfif", "image/jpeg"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "application/x-javascript"},
    {"latex", "application/x-latex"},
    {"lha", "application/octet-stream"},
    {"lsf", "video/x-la-asf"},
    {"lsx", "video/x-la-asf"},
    {"lzh", "application/octet-stream"},
    {"m13", "application/x-msmediaview"},  // chosen by hand
    {"m14", "application/x-msmediaview"},  // chosen by hand
    {"m3u", "audio/mpegurl"},
    {"man", "application/x-troff-man"},
    {"mdb", "application/msaccess"},
    {"me", "application/x-troff-me"},
    {"mht", "message/rfc822"},
    {"mhtml", "message/rfc822"},
    {"mid", "audio/sp-midi"},
    {"mny", "application/x-msmoney"},  // chosen by hand
    {"mov", "video/quicktime"},
    {"movie", "video/x-sgi-movie"},
    {"mp2", "audio/mpeg"},
    {"mp3", "audio/mpeg"},
    {"mpa", "video/mpeg"},  // chosen by hand
    {"mpe", "video/mpeg"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"mpp", "application/vnd.ms-project"},
    {"mpv2", "video/mpeg"},  // chosen by hand
    {"ms", "application/x-troff-ms"},
    {"msg", "application/vnd.ms-outlook"},  // chosen by hand
    {"mvb", "chemical/x-mopac-vib"},
    {"nc", "application/x-netcdf"},
    {"nws", "message/rfc822"},
    {"oda", "application/ODA"},
    {"odb", "application/vnd.oasis.opendocument.base"},
    {"odc", "application/vnd.oasis.opendocument.chart"},
    {"odf", "application/vnd.oasis.opendocument.formula"},
    {"odg", "application/vnd.oasis.opendocument.graphics"},
    {"odi", "application/vnd.oasis.opendocument.image"},
    {"odm", "application/vnd.oasis.opendocument.text-master"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"otg", "application/vnd.oasis.opendocument.graphics-template"},
    {"oth", "application/vnd.oasis.opendocument.text-web"},
    {"otp", "application/vnd.oasis.opendocument.presentation-template"},
    {"ots", "application/vnd.oasis.opendocument.spreadsheet-template"},
    {"ott", "application/vnd.oasis.opendocument.text-template"},
    {"oxt", "application/vnd.openofficeorg.extension"},
    {"p10", "application/pkcs10"},
    {"p12", "application/pkcs12"},
    {"p7b", "application/x-pkcs7-certificates"},  // chosen by hand
    {"p7c", "application/pkcs7-mime"},
    {"p7m", "application/pkcs7-mime"},
    {"p7r", "application/x-pkcs7-certreqresp"},
    {"p7s", "application/pkcs7-signature"},
    {"pbm", "image/x-portable-bitmap"},
    {"pdf", "application/pdf"},
    {"pfx", "application/pkcs12"},
    {"pgm", "image/x-portable-graymap"},
    {"pko", "application/ynd.ms-pkipko"},
    {"pma", "application/x-perfmon"},  // chosen by hand
    {"pmc", "application/x-perfmon"},  // chosen by hand
    {"pml", "application/vnd.ctc-posml"},
    {"pmr", "application/x-perfmon"},  // chosen by hand
    {"pmw", "application/x-perfmon"},  // chosen by hand
    {"png", "image/png"},
    {"pnm", "image/x-portable-anymap"},
    {"pot", "text/plain"},
    {"potm", "application/vnd.ms-powerpoint.template.macroEnabled.12"},
    {"potx", "application/vnd.openxmlformats-officedocument.presentationml.template"},
    {"ppam", "application/vnd.ms-powerpoint.addin.macroEnabled.12"},
    {"ppm", "image/x-portable-pixmap"},
    {"pps", "application/vnd.ms-powerpoint"},
    {"ppsm", "application/vnd.ms-powerpoint.slideshow.macroEnabled.12"},
    {"ppsx", "application/vnd.openxmlformats-officedocument.presentationml.slideshow"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptm", "application/vnd.ms-powerpoint.presentation.macroEnabled.12"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"prf", "application/pics-rules"},
    {"ps", "application/postscript"},
    {"pub", "application/vnd.exstream-package"},
    {"qt", "video/quicktime"},
    {"ra", "audio/x-pn-realaudio"},
    {"ram", "audio/x-pn-realaudio"},
    {"ras", "image/x-cmu-raster"},
    {"rgb", "image/x-rgb"},
    {"rmi", "audio/mid"},  // chosen by hand
    {"roff", "text/troff"},
    {"rtf", "application/rtf"},
    {"rtx", "text/richtext"},  // chosen by hand
    {"scd", "application/vnd.scribus"},
    {"sct", "text/scriptlet"},  // chosen by hand
    {"setpay", "application/set-payment-initiation"},  // chosen by hand
    {"setreg", "application/set-registration-initiation"},  // chosen by hand
    {"sh", "application/x-sh"},
    {"shar", "application/x-shar"},
    {"sit", "application/x-stuffit"},
    {"snd", "audio/basic"},
    {"spc", "chemical/x-galactic-spc"},
    {"spl", "application/futuresplash"},
    {"src", "application/x-wais-source"},
    {"sst", "application/vnd.ms-pkicertstore"},  // chosen by hand
    {"stl", "model/stl"},
    {"stm", "text/html"},
    {"sv4cpio", "application/x-sv4cpio"},
    {"sv4crc", "application/x-sv4crc"},
    {"svg", "image/svg+xml"},
    {"swf", "application/vnd.adobe.flash.movie"},
    {"t", "text/troff"},
    {"tar", "application/x-tar"},
    {"tcl", "application/x-tcl"},
    {"tex", "text/x-tex"},
    {"texi", "application/x-texinfo"},
    {"texinfo", "application/x-texinfo"},
    {"tgz", "application/x-gtar-compressed"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"tr", "text/troff"},
    {"trm", "application/x-msterminal"},  // chosen by hand
    {"tsv", "text/tab-separated-values"},
    {"txt", "text/plain"},
    {"uls", "text/iuls"},  // chosen by hand
    {"ustar", "application/x-ustar"},
    {"vcf", "text/vcard"},
    {"vrml", "model/vrml"},
    {"wav", "audio/x-wav"},
    {"wcm", "application/vnd.ms-works"},
    {"wdb", "application/vnd.ms-works"},
    {"wks", "application/vnd.ms-works"},
    {"wmf", "image/wmf"},
    {"wps", "application/vnd.ms-works"},
    {"wri", "application/x-mswrite"},  // chosen by hand
    {"wrl", "model/vrml"},
    {"wrz", "x-world/x-vrml"},  // chosen by hand
    {"xaf", "x-world/x-vrml"},  // chosen by hand
    {"xbm", "image/x-xbitmap"},
    {"xla", "application/vnd.ms-excel"},
    {"xlam", "application/vnd.ms-excel.addin.macroEnabled.12"},
    {"xlc", "application/vnd.ms-excel"},
    {"xlm", "application/vnd.ms-excel"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsb", "application/vnd.ms-excel.sheet.binary.macroEnabled.12"},
    {"xlsm", "application/vnd.ms-excel.sheet.macroEnabled.12"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xlt", "application/vnd.ms-excel"},
    {"xltm", "application/vnd.ms-excel.template.macroEnabled.12"},
    {"xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template"},
    {"xlw", "application/vnd.ms-excel"},
    {"xof", "x-world/x-vrml"},  // chosen by hand
    {"xpm", "image/x-xpixmap"},
    {"xwd", "image/x-xwindowdump"},
    {"z", "application/x-compress"},  // chosen by hand
    {"zip", "application/zip"},
};
static_assert(std::size(kMimeTypeTable) == 223);

// ASCII comparison without regard to case: <0, 0 or >0.
int CompareNoCase(const char* a, const char* b) {
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : static_cast<unsigned char>(c); };
  for (;; ++a, ++b) {
    int d = fold(*a) - fold(*b);
    if (d != 0 || *a == '\0') return d;
  }
}

constexpr const char* kDefaultMimeType = "application/octet-stream";

}  // namespace

const char* MimeTypeRowForFileName(const char* fileName) {
  if (fileName == nullptr) return nullptr;
  const char* extension = fileName;
  const char* dot = std::strrchr(fileName, '.');
  if (dot != nullptr && dot[1] != '\0') extension = dot + 1;
  for (const MimeRow& row : kMimeTypeTable) {
    int order = CompareNoCase(extension, row.extension);
    if (order == 0) return row.type;
    if (order < 0) break;
  }
  return nullptr;
}

const char* MimeTypeForFileName(const char* fileName) {
  const char* type = MimeTypeRowForFileName(fileName);
  return type != nullptr ? type : kDefaultMimeType;
}

const char* FileExtensionForMimeType(const char* type) {
  if (type == nullptr) return "";
  const char* slash = std::strchr(type, '/');
  if (slash != nullptr && slash[1] != '\0' && CompareNoCase(MimeTypeForFileName(slash + 1), type) == 0) {
    for (const MimeRow& row : kMimeTypeTable) {
      if (CompareNoCase(row.extension, slash + 1) == 0) return row.extension;
    }
  }
  // Types whose subtype is no extension and whose customary extension
  // the table lists after another one, or not at all (it has no "eml" row,
  // so that .eml files keep the type they have always been written with).
  // Calendars open in a calendar; the mail reports and headers are text
  // any reader opens.
  constexpr MimeRow kCustomary[] = {{"txt", "text/plain"},
                                    {"eml", "message/rfc822"},
                                    {"txt", "message/delivery-status"},
                                    {"txt", "message/global-delivery-status"},
                                    {"txt", "text/rfc822-headers"},
                                    {"txt", "message/disposition-notification"},
                                    {"txt", "message/global-disposition-notification"},
                                    {"txt", "message/global-headers"},
                                    {"txt", "message/external-body"}};
  for (const MimeRow& row : kCustomary) {
    if (CompareNoCase(row.type, type) == 0) return row.extension;
  }
  for (const MimeRow& row : kMimeTypeTable) {
    if (CompareNoCase(row.type, type) == 0) return row.extension;
  }
  return "";
}
