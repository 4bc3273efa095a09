// Placeholder until extraction lands.
#include "extract/extract.h"
#include "support/errors.h"
namespace zup {
void extract_archive(const std::string&) { set_exit_code(kExitWarning); }
}  // namespace zup
