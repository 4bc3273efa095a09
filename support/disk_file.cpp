#include "support/report.h"

namespace zup {
bool close_all_files() { return true; }
}
