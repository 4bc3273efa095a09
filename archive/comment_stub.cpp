// Placeholder until the archive reader lands.
#include "archive/comment.h"
#include "support/report.h"
namespace zup {
void read_archive_comment(const std::string&, std::string& text) {
    text.clear();
    report_error(kTextUnknownFormat);
}
}  // namespace zup
