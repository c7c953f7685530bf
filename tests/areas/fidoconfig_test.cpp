// The tosser configuration reader and the area list it gives: snippets and
// the exact AREAS.BBS each makes (written by the area tool's writer), the
// reports on standard error, the ImportLog settings, and the errors that
// stop reading.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "../../tools/areas_list.h"
#include "areas/fidoconfig.h"
#include "support/temp_dir.h"

namespace {

using Files = std::map<std::string, std::string>;

// Holds the result of one pass through the reader and then the writer, with two kinds of message
// kept apart: error is the text with which read_fidoconfig stopped, err is what write_areas_list
// put on its error stream. When ok is false the writer has not run, so out and err are both empty
// and error is what a test can compare.
struct Listing {
  bool ok = false;
  std::string out, err, error;
};

// Reads `main` from the in-memory `files` and writes the area list. Returns what was written.
Listing list(const Files& files, bool explain = false, const std::string& main = "config") {
  Listing l;
  FidoConfig config;
  ConfigFiles source;
  // The source holds a pointer to the caller's map, so the map must live until the read returns. A
  // braced map written straight into a call of list() does, because a temporary lasts to the end
  // of the full expression.
  source.memory = &files;
  l.ok = read_fidoconfig(main, source, &config, &l.error);
  // Leaving here comes before the memory streams are opened, so this path has nothing to close or
  // free.
  if (!l.ok) return l;
  char *out_buf = nullptr, *err_buf = nullptr;
  std::size_t out_size = 0, err_size = 0;
  // open_memstream allocates and grows the buffer itself and stores its address and size through
  // the two pointers, so both variables must stay in place until the stream is closed.
  std::FILE* out = open_memstream(&out_buf, &out_size);
  std::FILE* err = open_memstream(&err_buf, &err_size);
  // A fatal ASSERT cannot stand in a function that returns a value, so this is an EXPECT. A failed
  // write is recorded and the lines below still close both streams and free both buffers.
  EXPECT_TRUE(write_areas_list(config, explain, out, err));
  // The buffer pointers and sizes are valid after a flush or a close, so both streams are closed
  // before the text is copied out.
  std::fclose(out);
  std::fclose(err);
  // Copying by size rather than up to a NUL keeps any NUL byte the writer might put out, so that a
  // comparison would show it.
  l.out.assign(out_buf, out_size);
  l.err.assign(err_buf, err_size);
  // Closing a memory stream does not release its buffer; that belongs to the caller and comes from
  // malloc, hence free.
  std::free(out_buf);
  std::free(err_buf);
  return l;
}

// Sets the environment variables that the snippets use, for one test.
class FidoConfigTest : public testing::Test {
 protected:
  // Three names give the three cases the snippets need: one with a value, the same name in lower
  // case without one, which shows that the environment is searched with case, and one that must be
  // unknown. The last two are cleared explicitly because the shell that starts the tests could
  // have set them.
  void SetUp() override {
    setenv("KESTRAN_TEST_BASE", "/env/base", 1);
    unsetenv("kestran_test_base");
    unsetenv("KESTRAN_TEST_UNSET");
  }
  // The two other names were already cleared in SetUp, so one is left to remove.
  void TearDown() override { unsetenv("KESTRAN_TEST_BASE"); }
};

// One configuration and the exact text that it must give on both streams. The rule is the label
// shown when the row fails.
struct Snippet {
  const char* rule;
  std::string config;
  std::string areas_bbs;
  // A row that leaves this out still checks the error stream: it demands that nothing at all be
  // reported, so a new warning for a quietly skipped area breaks such rows.
  std::string err = "";
};

// A path of the longest length that is still listed. Rows append one letter to it to get 256
// characters, the first length that is left out, so its length must follow the limit.
const std::string k255(255, 'p');
// The same for tags: 128 characters pass, and the rows that append a "u" have 129.
const std::string k128(128, 't');

// An expected line is a mark, the path, a blank and the tag, where "$" marks a Squish area and "!"
// a JAM area. The whole text is compared, so order, duplicates and the final newline count too.
TEST_F(FidoConfigTest, SnippetsGiveExactlyTheirAreaList) {
  // Some rows need tracing. In "-g -b" the second word is the value of -g, so area B gets no type
  // and stays out as Msg. "[base]/[BASE]" with BASE=/m gives "/m//m", since names from set ignore
  // case. "/[OS]/[module]a" gives "/UNIX/a": module is known but empty, which differs from
  // unknown. After "-b Squish\r\r\n" one CR goes with the line end and the other stays in the
  // type, so area B is not linked and nothing is said of it.
  const Snippet cases[] = {
      {"empty configuration", "", ""},
      {"no area to link", "Address 2:5020/1\nEchoArea A /a -b Msg\n", ""},
      {"explicit Squish", "EchoArea A /m/a -b Squish 2:5020/1\n", "$/m/a A\n"},
      {"LocalArea", "LocalArea L /m/l -b Squish\n", "$/m/l L\n"},
      {"keyword and option words in any case", "echoarea a /a -B squish\nECHOAREA B /b -b SQUISH\n",
       "$/a a\n$/b B\n"},
      {"tag and path keep their case", "EchoArea MixedCase /Msg/Base -b Squish\n", "$/Msg/Base MixedCase\n"},
      {"file order, duplicates kept", "EchoArea B /b -b Squish\nEchoArea A /a -b Squish\nEchoArea B /b -b Squish\n",
       "$/b B\n$/a A\n$/b B\n"},
      {"leading white space", "  \t EchoArea A /a -b Squish\n", "$/a A\n"},
      {"other area keywords are no echo areas",
       "NetmailArea N /n -b Squish\nBadArea B /b -b Squish\nDupeArea D /d -b Squish\n", ""},
      {"no -b is Msg", "EchoArea A /a 2:5020/1\n", ""},
      {"-b Msg left out", "EchoArea A /a -b Msg\n", ""},
      {"-b Jam listed with its mark", "EchoArea A /a -b jam\nLocalArea L /l -b JAM\n", "!/a A\n!/l L\n"},
      {"JAM passthrough and -nolink stay out", "EchoArea P passthrough -b Jam\nEchoArea Q /q -b Jam -pass\n"
       "EchoArea N /n -b Jam -nolink\n", ""},
      {"JAM from the defaults", "EchoAreaDefaults -b Jam\nEchoArea A /a\nEchoArea B /b -b Squish\n", "!/a A\n$/b B\n"},
      {"-b of another type left out", "EchoArea A /a -b Hudson\n", ""},
      {"-b after other options and links", "EchoArea A /a -p 30 -$m 500 2:5020/1 2:5020/2 -def -b Squish\n",
       "$/a A\n"},
      {"the last -b wins", "EchoArea A /a -b Jam -b Squish\nEchoArea B /b -b Squish -b Jam\n", "$/a A\n!/b B\n"},
      {"a value option's value is no option", "EchoArea A /a -d \"-b Jam\" -b Squish\nEchoArea B /b -g -b\n",
       "$/a A\n"},
      {"a -b without a type changes nothing", "EchoArea A /a -b Squish -b\n", "$/a A\n"},
      {"passthrough path word", "EchoArea P passthrough -b Squish\nEchoArea Q PassThrough -b Squish\n", ""},
      {"-pass", "EchoArea P /p -b Squish -pass\n", ""},
      {"-nolink", "EchoArea N /n -b Squish -nolink\n", ""},
      {"-link after -nolink", "EchoArea N /n -nolink -b Squish -link\nEchoArea M /m -link -nolink -b Squish\n",
       "$/n N\n"},
      {"no path", "EchoArea A\nEchoArea\nLocalArea L\n", ""},
      {"empty quoted path", "EchoArea A \"\" -b Squish\n", ""},
      {"defaults give Squish", "EchoAreaDefaults -b Squish\nEchoArea A /a\nLocalArea L /l\n", "$/a A\n$/l L\n"},
      {"the line's -b beats the defaults", "EchoAreaDefaults -b Squish\nEchoArea A /a -b Jam\n", "!/a A\n"},
      {"the line's -link beats the defaults' -nolink",
       "EchoAreaDefaults -b Squish -nolink\nEchoArea A /a\nEchoArea B /b -link\n", "$/b B\n"},
      {"defaults OFF", "EchoAreaDefaults -b Squish\nEchoArea A /a\nEchoAreaDefaults off\nEchoArea B /b\n", "$/a A\n"},
      {"empty defaults switch off", "EchoAreaDefaults -b Squish\nEchoAreaDefaults\nEchoArea B /b\n", ""},
      {"later defaults replace earlier ones",
       "EchoAreaDefaults -b Squish -nolink\nEchoAreaDefaults -b Squish\nEchoArea A /a\n", "$/a A\n"},
      {"passthrough defaults", "EchoAreaDefaults passthrough -b Squish\nEchoArea A /a\n", ""},
      {"comment line", "# EchoArea A /a -b Squish\n#EchoArea B /b -b Squish\n   # EchoArea C /c -b Squish\n", ""},
      {"comment inside a line", "EchoArea A /a -b Jam # -b Squish\nEchoArea B /b -b Squish #\n", "!/a A\n$/b B\n"},
      {"a glued # is no comment", "EchoArea A /a#1 -b Squish foo#bar -x#\n", "$/a#1 A\n"},
      {"a # inside quotes is no comment", "EchoArea A /a -d \"Fido # 1\" -b Squish\n", "$/a A\n"},
      {"commentChar", "commentChar ;\n; EchoArea A /a -b Squish\nEchoArea B /b # -b Squish\n", "$/b B\n"},
      {"commentChar repeated",
       "commentChar ;\ncommentChar %\n; x\nEchoArea A /a -b Squish % -b Jam\ncommentChar #\n"
       "EchoArea B /b -b Squish # -b Jam\n",
       "$/a A\n$/b B\n"},
      {"continuation lines", "EchoArea A /a \\\n  -p 30 \\\n  -b Squish\nEchoArea B /b -b Squish\n",
       "$/a A\n$/b B\n"},
      {"a glued backslash is no continuation", "EchoArea A /a\\\n-b Squish\n", ""},
      {"quoted words", "EchoArea \"A\" \"/a\" -b \"Squish\"\n", "$/a A\n"},
      {"CR LF line ends", "EchoArea A /a -b Squish\r\nEchoArea B /b \\\r\n -b Squish\r\nEchoArea C /c -b Squish",
       "$/a A\n$/b B\n$/c C\n"},
      {"a last line ended by CR alone", "EchoArea A /a -b Squish\r\nEchoArea B /b -b Squish\r", "$/a A\n$/b B\n"},
      {"a CR inside a line is data", "EchoArea A /a\r -b Squish\nEchoArea B /b -b Squish\r\r\n", "",
       "sqtool: config:1: EchoArea A: left out: white space in the path\n"},
      {"set and [NAME]", "set BASE=/m\nEchoArea A [BASE]/a -b Squish\nEchoArea B [base]/[BASE] -b Squish\n",
       "$/m/a A\n$/m//m B\n"},
      {"set with blanks and quotes", "set  Base = \"/my/base\"\nEchoArea A [BASE]/a -b Squish\n", "$/my/base/a A\n"},
      {"set replaces", "set B=/x\nset B=/y\nEchoArea A [B]/a -b Squish\n", "$/y/a A\n"},
      {"a variable may hold options", "set SQ=-b Squish\nEchoArea A /a [SQ]\n", "$/a A\n"},
      {"environment variable", "EchoArea A [KESTRAN_TEST_BASE]/a -b Squish\n", "$/env/base/a A\n"},
      {"environment names as written", "EchoArea A [kestran_test_base]/a -b Squish\n", "",
       "sqtool: config:1: EchoArea A: left out: unknown variable kestran_test_base\n"},
      {"set beats the environment", "set KESTRAN_TEST_BASE=/set\nEchoArea A [KESTRAN_TEST_BASE]/a -b Squish\n",
       "$/set/a A\n"},
      // Replaced by nothing, the name would make the line name another area.
      {"an unknown name leaves the area out", "EchoArea A [KESTRAN_TEST_UNSET]/a -b Squish\nEchoArea B /b -b Squish\n",
       "$/b B\n", "sqtool: config:1: EchoArea A: left out: unknown variable KESTRAN_TEST_UNSET\n"},
      {"an unknown name in the options", "EchoArea A /a [KESTRAN_TEST_UNSET]\n", "",
       "sqtool: config:1: EchoArea A: left out: unknown variable KESTRAN_TEST_UNSET\n"},
      {"an unknown name is reported whatever the type", "LocalArea L [KESTRAN_TEST_UNSET]/l -b Msg\n", "",
       "sqtool: config:1: LocalArea L: left out: unknown variable KESTRAN_TEST_UNSET\n"},
      {"the first unknown name is named", "EchoArea A [OS][KESTRAN_TEST_UNSET]/[U2] -b Squish\n", "",
       "sqtool: config:1: EchoArea A: left out: unknown variable KESTRAN_TEST_UNSET\n"},
      {"a set from an unknown value is unknown",
       "set B=[KESTRAN_TEST_UNSET]/x\nEchoArea A [B]/a -b Squish\nset C=[B]\nEchoArea C [c] -b Squish\n", "",
       "sqtool: config:2: EchoArea A: left out: unknown variable B\n"
       "sqtool: config:4: EchoArea C: left out: unknown variable c\n"},
      {"a later set makes it known", "set B=`x`\nset b=/b\nEchoArea A [B]/a -b Squish\n", "$/b/a A\n",
       "sqtool: config:1: back-quoted command not run; line skipped\n"},
      {"a skipped set hides the environment", "set KESTRAN_TEST_BASE=`x`\nEchoArea A [KESTRAN_TEST_BASE]/a -b Squish\n",
       "", "sqtool: config:1: back-quoted command not run; line skipped\n"
           "sqtool: config:2: EchoArea A: left out: unknown variable KESTRAN_TEST_BASE\n"},
      {"an unknown name in the defaults",
       "EchoAreaDefaults -b [KESTRAN_TEST_UNSET]\nEchoArea A /a\nLocalArea L /l -b Squish\n"
       "EchoAreaDefaults -b Squish\nEchoArea B /b\n",
       "$/b B\n",
       "sqtool: config:2: EchoArea A: left out: unknown variable KESTRAN_TEST_UNSET in EchoAreaDefaults\n"
       "sqtool: config:3: LocalArea L: left out: unknown variable KESTRAN_TEST_UNSET in EchoAreaDefaults\n"},
      {"the line's own unknown name is named first", "EchoAreaDefaults [D1]\nEchoArea A /[D2] -b Squish\n", "",
       "sqtool: config:2: EchoArea A: left out: unknown variable D2\n"},
      {"an unknown name in another keyword changes nothing", "Address [KESTRAN_TEST_UNSET]\nEchoArea A /a -b Squish\n",
       "$/a A\n"},
      {"an unknown name in a branch not taken",
       "if a==b\nEchoArea A [U]/a -b Squish\ninclude [U]\nif [U]==x\nendif\nendif\n"
       "if a==a\nelseif [U]==z\nendif\n",
       ""},
      {"OS and module", "EchoArea A /[OS]/[module]a -b Squish\n", "$/UNIX/a A\n"},
      {"if ==", "if [OS]==unix\nEchoArea A /a -b Squish\nendif\nif [OS] == BSD\nEchoArea B /b -b Squish\nendif\n",
       "$/a A\n"},
      {"if !=", "if [OS] != BSD\nEchoArea A /a -b Squish\nendif\nIF [OS]!=UNIX\nEchoArea B /b -b Squish\nENDIF\n",
       "$/a A\n"},
      {"if =~", "if [OS]=~u?i*\nEchoArea A /a -b Squish\nendif\nif [OS] =~ *BSD\nEchoArea B /b -b Squish\nendif\n",
       "$/a A\n"},
      {"if !~", "if [OS]!~*BSD\nEchoArea A /a -b Squish\nendif\nif [OS] !~ U*\nEchoArea B /b -b Squish\nendif\n",
       "$/a A\n"},
      {"if not", "if not [OS]==BSD\nEchoArea A /a -b Squish\nendif\nif not [OS]==UNIX\nEchoArea B /b -b Squish\nendif\n",
       "$/a A\n"},
      {"quoted operands", "set M=toss\nif \"[M]\" == \"TOSS\"\nEchoArea A /a -b Squish\nendif\n", "$/a A\n"},
      {"elseif and else",
       "set V=2\nif [V]==1\nEchoArea A /a -b Squish\nelseif [V]==2\nEchoArea B /b -b Squish\n"
       "elseif [V]==2\nEchoArea C /c -b Squish\nelse\nEchoArea D /d -b Squish\nendif\n"
       "if [V]==9\nEchoArea E /e -b Squish\nelse\nEchoArea F /f -b Squish\nendif\n",
       "$/b B\n$/f F\n"},
      {"nested blocks",
       "if [OS]==BSD\n if [OS]==BSD\n EchoArea A /a -b Squish\n else\n EchoArea B /b -b Squish\n endif\n"
       "else\n if x==x\n EchoArea C /c -b Squish\n endif\nendif\n",
       "$/c C\n"},
      {"ifdef and ifndef",
       "set HERE=\nifdef HERE\nEchoArea A /a -b Squish\nendif\nifdef KESTRAN_TEST_BASE\nEchoArea B /b -b Squish\n"
       "endif\nifndef KESTRAN_TEST_UNSET\nEchoArea C /c -b Squish\nendif\nifdef KESTRAN_TEST_UNSET\n"
       "EchoArea D /d -b Squish\nendif\n",
       "$/a A\n$/b B\n$/c C\n"},
      {"a skipped block sets nothing",
       "if a==b\nset B=/x\nEchoAreaDefaults -b Squish\ncommentChar ;\ninclude none\nendif\nEchoArea A [B]/a\n"
       "EchoArea C /c -b Squish # x\n",
       "$/c C\n", "sqtool: config:7: EchoArea A: left out: unknown variable B\n"},
      {"back-quoted command line skipped", "EchoArea A `echo /a` -b Squish\nEchoArea B /b -b Squish\n", "$/b B\n",
       "sqtool: config:1: back-quoted command not run; line skipped\n"},
      {"back-quoted set skipped", "set B=`hostname`\nEchoArea A /m[B]/a -b Squish\n", "",
       "sqtool: config:1: back-quoted command not run; line skipped\n"
       "sqtool: config:2: EchoArea A: left out: unknown variable B\n"},
      {"back-quoted condition false",
       "if `uname`==Linux\nEchoArea A /a -b Squish\nelse\nEchoArea B /b -b Squish\nendif\n", "$/b B\n",
       "sqtool: config:1: back-quoted command not run; condition taken as false\n"},
      {"back-quote in a comment", "EchoArea A /a -b Squish # `rm -rf /`\n", "$/a A\n"},
      {"back-quote in a skipped block", "if a==b\nEchoArea A `x` -b Squish\nendif\n", ""},
      {"white space in the path", "EchoArea A \"/my areas/a\" -b Squish\nEchoArea B /b -b Squish\n", "$/b B\n",
       "sqtool: config:1: EchoArea A: left out: white space in the path\n"},
      {"path of 255 characters", "EchoArea A " + k255 + " -b Squish\n", "$" + k255 + " A\n"},
      {"path of 256 characters left out", "EchoArea A " + k255 + "q -b Squish\n", "",
       "sqtool: config:1: EchoArea A: left out: path longer than 255 characters\n"},
      {"tag of 128 characters", "EchoArea " + k128 + " /a -b Squish\n", "$/a " + k128 + "\n"},
      {"tag of 129 characters left out", "EchoArea " + k128 + "u /a -b Squish\n", "",
       "sqtool: config:1: EchoArea " + k128 + "u: left out: tag longer than 128 characters\n"},
      {"white space in the tag", "EchoArea \"A B\" /a -b Squish\n", "",
       "sqtool: config:1: EchoArea A B: left out: white space in the tag\n"},
      {"a JAM path of 255 characters", "EchoArea A " + k255 + " -b Jam\n", "!" + k255 + " A\n"},
      {"a JAM path of 256 characters left out", "EchoArea A " + k255 + "q -b Jam\n", "",
       "sqtool: config:1: EchoArea A: left out: path longer than 255 characters\n"},
      {"white space in a JAM tag", "EchoArea \"A B\" /a -b Jam\n", "",
       "sqtool: config:1: EchoArea A B: left out: white space in the tag\n"},
      {"a long path of an area not linked is not reported", "EchoArea A " + k255 + "q -b Msg\n", ""},
  };
  for (const Snippet& c : cases) {
    SCOPED_TRACE(c.rule);
    // The map has the single file "config", which is the name list() starts from by default, and
    // explain is off, so err holds warnings alone.
    Listing l = list({{"config", c.config}});
    // A configuration that fails to read ends the whole test here, while the two comparisons below
    // let the later rows run.
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_EQ(l.out, c.areas_bbs);
    EXPECT_EQ(l.err, c.err);
  }
}

// Explaining adds a line on the error stream for each area line that is read, chosen or not, and
// does not change the list itself. SKIPPED stands in a branch not taken, so it is not mentioned at
// all.
TEST_F(FidoConfigTest, ExplainTellsWhyEachAreaLineIsLeftOut) {
  const Files files = {
      {"config",
       "EchoArea SQ /sq -b Squish\nEchoArea JAM /jam -b Jam\nEchoArea MSG /msg\nEchoArea PASS passthrough\n"
       "EchoArea PASS2 /p -b Squish -pass\nEchoArea NOL /nol -b Squish -nolink\nEchoArea\nLocalArea NOPATH\n"
       "EchoArea OTHER /o -b Hudson\nEchoArea BLANK \"/a b\" -b Squish\nEchoArea CMD `x`\ninclude more\n"
       "if a==b\nEchoArea SKIPPED /s -b Squish\nendif\n"},
      {"more", "\n\nLocalArea LOC /loc -b squish\n"},
  };
  Listing l = list(files, true);
  ASSERT_TRUE(l.ok) << l.error;
  EXPECT_EQ(l.out, "$/sq SQ\n!/jam JAM\n$/loc LOC\n");
  EXPECT_EQ(l.err,
            "config:1: EchoArea SQ: selected\n"
            "config:2: EchoArea JAM: selected\n"
            "config:3: EchoArea MSG: not selected (Msg)\n"
            "config:4: EchoArea PASS: not selected (passthrough)\n"
            "config:5: EchoArea PASS2: not selected (passthrough)\n"
            "config:6: EchoArea NOL: not selected (-nolink)\n"
            "config:7: EchoArea: not selected (no path)\n"
            "config:8: LocalArea NOPATH: not selected (no path)\n"
            "config:9: EchoArea OTHER: not selected (-b Hudson)\n"
            "sqtool: config:10: EchoArea BLANK: left out: white space in the path\n"
            "config:10: EchoArea BLANK: not selected (white space in the path)\n"
            "sqtool: config:11: back-quoted command not run; line skipped\n"
            "more:3: LocalArea LOC: selected\n");
}

// The lines of the areas of netmail, bad mail and dupes are told too, each
// with why it is left out, and nothing else is said of them.
TEST_F(FidoConfigTest, ExplainTellsOfNetmailBadAndDupeAreas) {
  // The DupeArea line has an unknown variable and the last NetmailArea line has neither tag nor
  // path. Both still get the reason of their keyword, which shows that it is tested before either
  // of those. "badarea" is reported as "BadArea", so the keyword is put into its standard
  // spelling.
  Listing l = list({{"config", "NetmailArea NETMAIL /net -b Squish\nbadarea BAD /bad -b Jam\n"
                               "DupeArea DUPES [KESTRAN_TEST_UNSET]/dupe -b Squish\nEchoArea A /a -b Squish\n"
                               "NetmailArea\n"}},
                   true);
  ASSERT_TRUE(l.ok) << l.error;
  EXPECT_EQ(l.out, "$/a A\n");
  EXPECT_EQ(l.err,
            "config:1: NetmailArea NETMAIL: not selected (netmail)\n"
            "config:2: BadArea BAD: not selected (bad mail)\n"
            "config:3: DupeArea DUPES: not selected (dupes)\n"
            "config:4: EchoArea A: selected\n"
            "config:5: NetmailArea: not selected (netmail)\n");
  // Without explaining, the same kind of line leaves no trace on the error stream.
  EXPECT_EQ(list({{"config", "NetmailArea NETMAIL /net -b Squish\n"}}).err, "");
}

TEST_F(FidoConfigTest, LineNumbersCountPhysicalLines) {
  // Explaining is switched on because a Msg area is otherwise passed over silently and would show
  // no line number.
  Listing l = list({{"config", "EchoArea A /a \\\n -b \\\n Msg\r\n\r\nEchoArea B /b -b Msg\n"}}, true);
  ASSERT_TRUE(l.ok) << l.error;
  EXPECT_EQ(l.err, "config:1: EchoArea A: not selected (Msg)\nconfig:5: EchoArea B: not selected (Msg)\n");
}

// ImportLog and LinkWithImportLog: the value of the last line read that
// gives each, with that line's file and number; none without such a line. A
// value that is not known says why.
TEST_F(FidoConfigTest, ImportLogSettingsLastLineWins) {
  // Each row gives one set of files and the complete setting expected for both keywords, including
  // where it was read.
  struct Case {
    const char* rule;
    Files files;
    ConfigSetting import_log, link_with;
  };
  const ConfigSetting none{"", "", 0, ""};
  const Case cases[] = {
      {"neither given", {{"config", "EchoArea A /a -b Squish\n"}}, none, none},
      {"both given", {{"config", "ImportLog /var/log/import.log\nLinkWithImportLog kill\n"}},
       {"/var/log/import.log", "config", 1, ""}, {"kill", "config", 2, ""}},
      {"keywords in any case, value as written", {{"config", "importlog /i.log\n\nLINKWITHIMPORTLOG Yes\n"}},
       {"/i.log", "config", 1, ""}, {"Yes", "config", 3, ""}},
      {"the last line wins",
       {{"config", "ImportLog /first\nLinkWithImportLog yes\nImportLog /second\nLinkWithImportLog no\n"}},
       {"/second", "config", 3, ""}, {"no", "config", 4, ""}},
      {"quotes, blanks and variables", {{"config", "set L=/var/log\nImportLog  \"[L]/import.log\"  # the log\n"}},
       {"/var/log/import.log", "config", 2, ""}, none},
      {"a continued line counts from its first line", {{"config", "\nLinkWithImportLog \\\n kill\n"}}, none,
       {"kill", "config", 2, ""}},
      {"no value", {{"config", "ImportLog\nLinkWithImportLog\n"}}, {"", "config", 1, ""}, {"", "config", 2, ""}},
      {"given in an include", {{"config", "ImportLog /a\ninclude more\n"}, {"more", "\nImportLog /b\n"}},
       {"/b", "more", 2, ""}, none},
      {"not in a branch not taken",
       {{"config", "ImportLog /a\nif a==b\nImportLog /b\nLinkWithImportLog kill\nendif\n"}},
       {"/a", "config", 1, ""}, none},
      {"a comment line gives nothing", {{"config", "# ImportLog /a\n"}}, none, none},
      {"an unknown variable", {{"config", "ImportLog [KESTRAN_TEST_UNSET]/import.log\nLinkWithImportLog [OS]\n"}},
       {"/import.log", "config", 1, "unknown variable KESTRAN_TEST_UNSET"}, {"UNIX", "config", 2, ""}},
      {"a later line makes it known", {{"config", "ImportLog [KESTRAN_TEST_UNSET]\nImportLog /b\n"}},
       {"/b", "config", 2, ""}, none},
      {"a back-quoted line",
       {{"config", "ImportLog /a\nImportLog `x`\nLinkWithImportLog kill\nLinkWithImportLog `y`\n"}},
       {"", "config", 2, "back-quoted command not run"}, {"", "config", 4, "back-quoted command not run"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    FidoConfig config;
    ConfigFiles source;
    source.memory = &c.files;
    std::string err;
    ASSERT_TRUE(read_fidoconfig("config", source, &config, &err)) << err;
    // Pairs of pointers let one loop compare both settings with what is wanted, without copying
    // either.
    for (const auto& [got, want] : {std::pair{&config.import_log, &c.import_log},
                                    std::pair{&config.link_with_import_log, &c.link_with}}) {
      EXPECT_EQ(got->value, want->value);
      EXPECT_EQ(got->file, want->file);
      EXPECT_EQ(got->line, want->line);
      EXPECT_EQ(got->unknown, want->unknown);
    }
  }
}

// Every message here starts with a file name, and where a line is at fault its number follows. The
// one without a number is the main configuration that cannot be opened, as no line asked for it.
TEST_F(FidoConfigTest, ErrorsNameTheFileAndLine) {
  struct Case {
    const char* what;
    Files files;
    std::string error;
  };
  const Case cases[] = {
      {"configuration missing", {}, "config: cannot open: No such file or directory"},
      {"include missing", {{"config", "\ninclude dir/none\n"}},
       "config:2: cannot open include dir/none: No such file or directory"},
      {"include without name", {{"config", "include\n"}}, "config:1: include without a file name"},
      {"include of itself", {{"config", "include config\n"}}, "config:1: include loop: config is already being read"},
      {"include loop over two files", {{"config", "include a\n"}, {"a", "# a\ninclude config\n"}},
       "a:2: include loop: config is already being read"},
      {"endif without if", {{"config", "endif\n"}}, "config:1: endif without if"},
      {"else without if", {{"config", "else\n"}}, "config:1: else without if"},
      {"elseif without if", {{"config", "elseif a==a\n"}}, "config:1: elseif without if"},
      {"if without endif", {{"config", "if a==a\nif b==b\nendif\n"}}, "config:1: if without endif"},
      {"ifdef without endif in a skipped block", {{"config", "if a==b\nifdef X\nendif\n"}},
       "config:1: if without endif"},
      {"else after else", {{"config", "if a==a\nelse\nelse\nendif\n"}}, "config:3: else after else"},
      {"elseif after else", {{"config", "if a==a\nelse\nelseif b==b\nendif\n"}}, "config:3: elseif after else"},
      {"a block does not reach into an include", {{"config", "if a==a\ninclude a\n"}, {"a", "endif\n"}},
       "a:1: endif without if"},
      {"if left open in an include", {{"config", "include a\nendif\n"}, {"a", "\nif a==a\n"}},
       "a:2: if without endif"},
      {"condition without operator", {{"config", "if [OS]\nendif\n"}}, "config:1: if without ==, !=, =~ or !~"},
      {"ifdef without name", {{"config", "ifdef\nendif\n"}}, "config:1: ifdef without a name"},
      // Which lines follow, or which file is read, cannot be told without the value.
      {"unknown variable in an include", {{"config", "\ninclude [KESTRAN_TEST_UNSET]/areas\n"}},
       "config:2: unknown variable KESTRAN_TEST_UNSET in include"},
      {"include of a skipped set's variable", {{"config", "set D=`pwd`\ninclude [D]/areas\n"}},
       "config:2: unknown variable D in include"},
      {"unknown variable in an if", {{"config", "if [KESTRAN_TEST_UNSET]==x\nendif\n"}},
       "config:1: unknown variable KESTRAN_TEST_UNSET in if"},
      {"unknown variable in an elseif that is evaluated",
       {{"config", "if a==b\nelseif x==[KESTRAN_TEST_UNSET]\nendif\n"}},
       "config:2: unknown variable KESTRAN_TEST_UNSET in elseif"},
      {"unknown variable in an ifdef", {{"config", "ifdef [KESTRAN_TEST_UNSET]\nendif\n"}},
       "config:1: unknown variable KESTRAN_TEST_UNSET in ifdef"},
      {"ifdef of a name whose set was skipped", {{"config", "set B=`x`\nifdef B\nendif\n"}},
       "config:2: unknown variable B in ifdef"},
      {"ifndef of a name set to an unknown value", {{"config", "set B=[KESTRAN_TEST_UNSET]\nifndef b\nendif\n"}},
       "config:2: unknown variable b in ifndef"},
      {"unknown variable in a nested include",
       {{"config", "include a\n"}, {"a", "if [OS]==UNIX\ninclude [X]\nendif\n"}},
       "a:2: unknown variable X in include"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // When the read fails, list() returns before writing, so the error text is the thing left to
    // compare.
    Listing l = list(c.files);
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.error, c.error);
  }
}

// `count` files "f1" .. "fCOUNT", each including the next, below "config", which includes f1.
Files include_chain(int count) {
  // The main configuration is not one of the counted files, so count is also the number of nested
  // includes. It must be at least 1, or f1 would be missing.
  Files files = {{"config", "include f1\n"}};
  for (int i = 1; i <= count; ++i) {
    // With count 2, f1 holds "include f2" and f2 is empty. The last file has to be in the map even
    // though it has no text, or the chain would end in an error for a missing file.
    files["f" + std::to_string(i)] = i < count ? "include f" + std::to_string(i + 1) + "\n" : "";
  }
  return files;
}

// Files "d1" .. "dLEVELS", each including the next twice, below "config", which includes d1 twice: the
// reads double with every level.
Files include_diamond(int levels) {
  // Level i is read 2^i times: d1 twice, d2 four times, d3 eight times. No file includes itself or
  // one above it, so the loop check does not apply.
  Files files = {{"config", "include d1\ninclude d1\n"}};
  for (int i = 1; i <= levels; ++i) {
    const std::string next = "include d" + std::to_string(i + 1) + "\n";
    // The two include lines are equal on purpose. The last level is empty but present, which ends
    // the nesting without an error.
    files["d" + std::to_string(i)] = i < levels ? next + next : "";
  }
  return files;
}

// The limits: up to each the configuration reads, one past it is an error
// that names the line; the doubling of a value and of the include reads, and
// a chain of 10,000 includes (which overflowed the stack), stop at them.
TEST_F(FidoConfigTest, LimitsStopReadingWithAnError) {
  // The prefix is a valid area line of 24 characters that ends in a blank, so whatever is appended
  // becomes a word of its own and leaves the path and type alone.
  const std::string area = "EchoArea A /a -b Squish ";
  // The limit counts the characters without the newline. With the limit of 65536, 24 for the
  // prefix leaves 65512 for the filler.
  const std::string longest = area + std::string(kConfigLineMax - area.size(), 'x') + "\n";
  std::string doubling = "set A=xxxxxxxx\n";
  // Twenty doublings go well past the line at which the reading must stop.
  for (int i = 0; i < 20; ++i) doubling += "set A=[A][A]\n";
  std::string reads_at_limit, reads_past_limit;
  // The same empty file is included again and again. This is no loop, since each read has ended
  // before the next begins, so the total count of reads is what gets tested.
  for (int i = 0; i < kConfigIncludeReadsMax; ++i) reads_at_limit += "include empty\n";
  reads_past_limit = reads_at_limit + "include empty\n";
  struct Case {
    const char* what;
    Files files;
    std::string error;  // "" when the reading succeeds
  };
  // The messages contain the limits as plain numbers, while the inputs are built from the
  // constants. Changing a constant therefore means changing these texts as well. In the two rows
  // with a 40000 character value, each line is short as written and passes 80000 once [A][A] is
  // replaced. The chain of 10000 stops at the same place as the chain one too deep: f64 is the
  // deepest file read, and its include of f65 is refused.
  const Case cases[] = {
      {"a line of the longest length", {{"config", longest}}, ""},
      {"a line one longer", {{"config", "\n" + area + "x" + longest}},
       "config:2: line longer than 65536 characters after substitution"},
      {"a line that substitution makes longer", {{"config", "set A=" + std::string(40000, 'v') + "\nset B=[A][A]\n"}},
       "config:2: line longer than 65536 characters after substitution"},
      {"a condition that substitution makes longer",
       {{"config", "set A=" + std::string(40000, 'v') + "\nif [A][A]==x\nendif\n"}},
       "config:2: line longer than 65536 characters after substitution"},
      {"a value doubled from line to line", {{"config", doubling}},
       "config:14: line longer than 65536 characters after substitution"},
      {"includes nested as deep as allowed", include_chain(kConfigIncludeDepthMax), ""},
      {"includes nested one deeper", include_chain(kConfigIncludeDepthMax + 1),
       "f64:1: cannot read include f65: nested more than 64 deep"},
      {"a chain of 10000 includes", include_chain(10000), "f64:1: cannot read include f65: nested more than 64 deep"},
      {"as many include reads as allowed", {{"config", reads_at_limit}, {"empty", ""}}, ""},
      {"one include read more", {{"config", reads_past_limit}, {"empty", ""}},
       "config:10001: cannot read include empty: more than 10000 includes in all"},
  };
  // The reader is called directly, as the limits concern reading and no area list is needed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FidoConfig config;
    ConfigFiles source;
    source.memory = &c.files;
    std::string err;
    // An empty expected error stands for success, so the answer and the message are checked
    // against each other as well as against the row.
    EXPECT_EQ(read_fidoconfig("config", source, &config, &err), c.error.empty());
    EXPECT_EQ(err, c.error);
  }
  // 2^16 reads of d16 alone: the count of reads stops it, not the depth.
  const Files diamond = include_diamond(16);
  FidoConfig config;
  ConfigFiles source;
  // Sixteen levels stay far below the depth of 64, but full reading would take 2 + 4 + ... + 2^16
  // = 131070 includes.
  source.memory = &diamond;
  std::string err;
  EXPECT_FALSE(read_fidoconfig("config", source, &config, &err));
  // The file and line in front of the message depend on where in the tree the count runs out, so
  // just the fixed part is looked for.
  EXPECT_NE(err.find(": more than 10000 includes in all"), std::string::npos) << err;
}

// An include that is not a regular file is refused before it is read, so
// that a FIFO without a writer or a device cannot hold the reading up; a
// link to a regular file is read.
TEST_F(FidoConfigTest, IncludesOfFilesThatAreNotRegularAreRefused) {
  // The includes are real files here, since an in-memory map cannot stand for a link, a FIFO or a
  // directory.
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "areas", "EchoArea A /a -b Squish\n"));
  ASSERT_EQ(symlink((dir / "areas").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "dir").c_str(), 0700), 0);
  struct Case {
    std::string include, error;
  };
  // The slash of TempDir binds more tightly than the plus. So dir / "config:2: ..." puts the
  // directory before the configuration's name and the start of the message, and dir / "fifo" + ":
  // not ..." is the full path with the reason after it.
  const Case cases[] = {
      {dir / "link", ""},
      {dir / "fifo", dir / "config:2: cannot open include " + dir / "fifo" + ": not a regular file"},
      {dir / "dir", dir / "config:2: cannot open include " + dir / "dir" + ": not a regular file"},
      {"/dev/null", dir / "config:2: cannot open include /dev/null: not a regular file"},
      {"/dev/zero", dir / "config:2: cannot open include /dev/zero: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.include);
    ASSERT_TRUE(write_file(dir / "config", "EchoArea B /b -b Squish\ninclude " + c.include + "\n"));
    FidoConfig config;
    std::string err;
    // Without a memory map the source reads from the file system.
    EXPECT_EQ(read_fidoconfig(dir / "config", ConfigFiles{}, &config, &err), c.error.empty());
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(config.areas.size(), c.error.empty() ? 2u : 1u);
  }
}

// The configuration is the one named, else the one FIDOCONFIG names when
// set and not empty, else the system's file; a relative name in it is
// taken from the directory of the file that names it.
TEST(FidoConfigPaths, WhichFileAndRelativeNames) {
  // The variable is set first to show that a name given by the caller still wins over it.
  setenv("FIDOCONFIG", "/env/config", 1);
  EXPECT_EQ(default_config_path("/given"), "/given");
  EXPECT_EQ(default_config_path(""), "/env/config");
  setenv("FIDOCONFIG", "", 1);
  EXPECT_EQ(default_config_path(""), "/etc/fido/config");
  // This tests the case without the variable and also leaves the environment clear for tests that
  // run later in the process.
  unsetenv("FIDOCONFIG");
  EXPECT_EQ(default_config_path(""), "/etc/fido/config");

  // The part of the second path up to its last slash is put before a relative name. "config" has
  // no slash, so "log" stays as it is. In "../fido/config" the dots are kept as written, not
  // resolved. An empty name stays empty instead of becoming the directory, so a missing value can
  // still be recognised.
  EXPECT_EQ(config_relative_path("/abs/log", "/etc/fido/config"), "/abs/log");
  EXPECT_EQ(config_relative_path("areas/more", "/etc/fido/config"), "/etc/fido/areas/more");
  EXPECT_EQ(config_relative_path("log", "config"), "log");
  EXPECT_EQ(config_relative_path("log", "../fido/config"), "../fido/log");
  EXPECT_EQ(config_relative_path("", "/etc/fido/config"), "");
}

// The pattern has to cover the whole text: "UNI" does not match "UNIX". A question mark stands for
// exactly one character, so "?" fails on an empty text, while a star may stand for none, so "a**b"
// matches "ab".
TEST(FidoConfigPattern, StarAndQuestionMarkWithoutCase) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  // The row "abcabc" with "*abc" needs the matcher to go back: the first "abc" fits after an empty
  // star but leaves text over, so the star has to be tried longer until it covers the first three
  // characters. A matcher that kept the first fit would fail here.
  const Case cases[] = {
      {"UNIX", "unix", true},   {"UNIX", "U*", true},     {"UNIX", "*X", true},    {"UNIX", "*N*", true},
      {"UNIX", "U??X", true},   {"UNIX", "U?X", false},   {"UNIX", "*", true},     {"", "*", true},
      {"", "", true},           {"", "?", false},         {"UNIX", "", false},     {"UNIX", "UNI", false},
      {"aXbXc", "a*b*c", true}, {"aXbXd", "a*b*c", false}, {"abcabc", "*abc", true}, {"ab", "a**b", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " =~ " + c.pattern);
    // The text comes first and the pattern second, in the order of the two sides of =~ in a
    // condition. Swapped, a star in the pattern would be taken as plain text.
    EXPECT_EQ(config_pattern_match(c.text, c.pattern), c.match);
  }
}

}  // namespace
