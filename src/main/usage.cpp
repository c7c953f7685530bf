/*
 * Holds the program's two fixed screens of command-line text as constant character arrays, with no
 * logic of its own. The include is needed for linking as well as for the names: a const array at
 * namespace scope is private to its source file unless an earlier extern declaration, here the
 * header's, makes it visible to others.
 */
#include "main/usage.h"

// The compiler joins the adjacent literals into one string, so each piece must carry its own \n;
// leaving one out would run two lines together. A doubled backslash prints as one:
// -Ac:\\mailer\\areas.bbs appears as -Ac:\mailer\areas.bbs. The header declares no array size, so
// other files must find the length from the terminating zero, not with sizeof.
const char kUsageText[] =
    "Usage: KESTRAN area\n"
    "   or: KESTRAN options\n"
    "\n"
    "Options: -Aareas.bbs\n"
    "         -Ssquish.cfg\n"
    "         -Fechotoss.log\n"
    "\n"
    "-A and -S can't be mixed.\n"
    "\n"
    "Examples:\n"
    "\n"
    "To link all areas in AREAS.BBS: KESTRAN -Ac:\\mailer\\areas.bbs\n"
    "and in SQUISH.CFG:              KESTRAN -Sc:\\squish\\squish.cfg\n"
    "add -Fechotoss.log to link only the areas in echotoss.log.\n"
    "\n"
    "* Only squish format message areas can be linked. *\n"
    "\n"
    "** Run KESTRAN with -C to clear old links before using KESTRAN **\n"
    "** on all areas that KESTRAN will be used on.                  **\n"
    // "Exapmle" is spelled as sysops' scripts expect it; kept on purpose.
    "** Exapmle: KESTRAN -Aareas.bbs -C                             **\n"
    "\n";

// Kept apart from the usage text, which scripts know line by line, and
// printed only by --help.
const char kHelpText[] =
    "Every form and option:\n"
    "  kestran AREA                 link one area: a JAM area when AREA.jhr exists, else Squish\n"
    "  kestran -Sfile               every Squish EchoArea ($ flag) of a Squish configuration\n"
    "  kestran -Afile               every $ (Squish) and ! (JAM) area of an AREAS.BBS\n"
    "  kestran --fidoconfig[=FILE]  every Squish and JAM area of a Unix tosser configuration\n"
    "  -Ffile                       only the areas whose tags the file lists (-S, -A, --fidoconfig)\n"
    "  -C                           clear the links instead of linking them\n"
    "  --relink                     make every link anew, as -C and a link run: after a pack\n"
    "  -D                           show the tags that are read\n"
    "  --quiet                      print only errors and warnings: for cron\n"
    "  --dry-run                    write nothing; count what a run would rewrite\n"
    "  --help, -h, -?               this text\n"
    "  --version, -V                the version\n"
    "See kestran(1).\n";
