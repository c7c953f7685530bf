// The --fidoconfig form of a run: the areas of a tosser configuration,
// chosen by its import log or by -F.
#ifndef KESTRAN_MAIN_FIDOCONFIG_RUN_H
#define KESTRAN_MAIN_FIDOCONFIG_RUN_H

// Runs the form with the message-base library open. Reads the tosser configuration `config_file` (null: the
// file that $FIDOCONFIG names when set and not empty, else the system's) whole; when that fails, or when its
// LinkWithImportLog and ImportLog cannot be used (only looked at without `tag_file`), prints one
// "\nERROR: FILE:LINE: what.\n" and links nothing. Otherwise the tag list is the file `tag_file` (-F) when given,
// else, when LinkWithImportLog is yes or kill, the files of the import log (open_import_log: the log and what
// earlier runs left beside it; none names no area, and then nothing is linked and no error printed), else none;
// link_config_areas then links the configuration's areas through it. With kill (and no dry run) the files are
// renamed aside before they are read, and after the run deleted when it linked every area without an ERROR line
// and without updates left, left for the next run after a stop, and given back to the log otherwise; a -F file
// is never renamed or deleted. An import log file that is no regular file, or larger than 64 MiB, is refused
// with its ERROR line before anything is linked. A stop while the configuration or a tag file is read ends the
// run there (the stop line is printed). Returns kExitConfigError after the configuration's or an import log
// file's ERROR line, else kExitAreaError when an ERROR line was printed during the run, else kExitOk.
int run_fidoconfig(const char* config_file, const char* tag_file);

#endif
