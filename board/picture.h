// Temporary: the old name of shown.h, until the programs outside board/ include it by its name.
#include "shown.h"
