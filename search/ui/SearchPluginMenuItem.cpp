#include "search/ui/SearchPluginMenuItem.h"
