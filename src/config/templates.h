// Generation of configuration files from the templates in the install folder's "etc\".
#pragma once

// Rewrites every etc\*.template as the same name without ".template", with the install-folder
// token expanded. Shows nothing; a template that cannot be used is skipped.
void PrepareConfigFiles();
