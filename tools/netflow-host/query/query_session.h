// A query session as the product's user interface holds one.
#pragma once

#include <string>

#include "process/addin_module.h"
#include "ym/refptr.h"
#include "ymnetflowaction/appnetflowaction.h"

namespace netflowhost {

// A new facade with one reference of ours, released when the holder goes.
// RunError naming `where` when the add-in gives none.
Ym::RefPtr<ymnetflowaction::AppNetflowAction> openSession(const AddinExports& addin, const std::string& where);

}  // namespace netflowhost
