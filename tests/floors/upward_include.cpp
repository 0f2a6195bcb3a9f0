// Must not compile: an intake file that reaches up to the controller. The
// floors test builds this on its own and expects the compiler to refuse the
// include, which proves a floor sees only the headers of the floors it links.
#include "control/import_dlg.h"
