// The --fidoconfig form of a run: the areas of a tosser configuration,
// chosen by its import log or by -F.
#ifndef KESTRAN_MAIN_FIDOCONFIG_RUN_H
#define KESTRAN_MAIN_FIDOCONFIG_RUN_H

// Runs the form with the message-base library open. Reads the tosser configuration `config_file` (null: the
// file that $FIDOCONFIG names when set and not empty, else the system's) whole; when that fails, or when its
// LinkWithImportLog and ImportLog cannot be used (only looked at without `tag_file`), prints one
// "\nERROR: FILE:LINE: what.\n" and links nothing. Otherwise the tag list is the file `tag_file` (-F) when given,
// else the import log when LinkWithImportLog is yes or kill (an import log that does not exist names no area:
// nothing is linked and no error printed), else none; link_config_areas then links the configuration's areas
// through it. With kill, the import log is deleted after the run when it was read, unchanged since, and no ERROR
// line was printed; a -F file is never deleted. A stop while the configuration or a tag file is read ends the
// run there (the stop line is printed). Returns kExitConfigError after the configuration's ERROR line, else
// kExitAreaError when an ERROR line was printed during the run, else kExitOk.
int run_fidoconfig(const char* config_file, const char* tag_file);

#endif
