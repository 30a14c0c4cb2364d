// The site's address that Apache's layout gives the menu. Pure: no <windows.h>.
#pragma once

#include <stddef.h>

#include "bundle/apache_rules.h"

// The site's address for the menu: autoOpen when it is set, else http://localhost/ (or
// http://localhost:<port>/, https for 443) from Apache's first Listen; a specific address other
// than a loopback one is named instead of localhost. Gives false (out empty) when there is none.
bool ComposeWebsiteAddress(const wchar_t* autoOpen, const ApacheLayout& apache, wchar_t* out, size_t capacity);
