#include "ymcore/ymlog.h"

#include "ymcore/siblings.h"

namespace Ym::log {

WriteFn resolveWriteLog() { return coreFunction<WriteFn>("writeLog"); }

}  // namespace Ym::log
