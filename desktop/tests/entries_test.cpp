// The file managers' menu entries as installed: each one parses as its file manager reads it,
// offers its label in English, German and French, covers the document types Ferrox converts,
// and, expanded the way its file manager expands it, starts ferrox-desktop with every selected
// path as one argument of its own, byte for byte.
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "server/rules/document_types.h"

#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

using KeyFile = std::map<std::string, std::map<std::string, std::string>>;

// Folder holding the installed entry files; every test reads its entries from here except the
// Dropwell launcher, which comes from the source tree, and the installer, which comes from the
// build tree.
const std::string kInstalled = VH_ENTRIES_INSTALLED;
// The program every expanded command must start with; expected() puts it first in the argument
// list.
const std::string kProgram = std::string(VH_INSTALL_BINDIR) + "/ferrox-desktop";
// What a selection may hold: a shell's favourite characters, quotes, a newline, non-UTF-8 bytes.
const std::vector<std::string> kOddFiles {"/home/u/Q3 report $(touch PWNED) `id`.doc",
    "/home/u/it's \"quoted\" \\ too.rtf", "/home/u/two\nlines.xls", "/home/u/caf\xe9 \x80.ppt"};

// Gives the whole file as bytes, or an empty string when it cannot be read. A missing entry then
// shows up as failed checks on empty keys, and the test keeps running.
std::string readText(const std::string& path)
{
    auto bytes = vh::readFile(path);
    return bytes.ok() ? *bytes : std::string();
}

// A desktop-entry style key file: [groups] of key=value lines, comments skipped.
KeyFile readKeyFile(const std::string& path)
{
    KeyFile file;
    std::istringstream in(readText(path));
    std::string group;
    for (std::string line; std::getline(in, line);) {
        // The empty check has to come first, because front() and back() on the next line need a
        // line with at least one character.
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            // A header such as [Desktop Action convert] sets the group for the keys that follow;
            // keys before any header go into the group with an empty name.
            group = line.substr(1, line.size() - 2);
            continue;
        }
        // Only the first '=' splits, so a value keeps any '=' of its own: "Exec=a --x=1" gives key
        // Exec and value "a --x=1". Nothing is trimmed, a repeated key keeps its last value, and
        // lines without '=' are dropped.
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            file[group][line.substr(0, equals)] = line.substr(equals + 1);
    }
    return file;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    // Empty pieces are dropped, so "a;b;" and "a;;b" both give two parts and an empty text gives
    // none.
    for (std::string part; std::getline(in, part, separator);)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// A path in single quotes with its own single quotes closed, escaped and reopened: what Thunar's
// %F (g_shell_quote) and Nemo's Quote=single give.
std::string singleQuoted(const std::string& path)
{
    // Example: it's becomes 'it'\''s'. Every other byte, including $, backquotes, newlines and
    // non-UTF-8 bytes, passes through untouched, because nothing is special inside single quotes.
    std::string quoted = "'";
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// %F as a file manager that quotes into the command line and splits it again expands it.
std::vector<std::string> expandQuoted(const std::string& command, const std::vector<std::string>& files)
{
    // The quoted paths are joined by single spaces and put in place of the first %F, so the
    // command must contain %F. The whole line is then split into words again, as the file manager
    // does. A split failure gives one marker word, so the comparison fails with a readable value.
    std::string list;
    for (const std::string& f : files)
        list += (list.empty() ? "" : " ") + singleQuoted(f);
    std::string line = command;
    line.replace(line.find("%F"), 2, list);
    auto words = vh::splitShellWords(line);
    return words.ok() ? *words : std::vector<std::string> {"<unsplittable>"};
}

// %F as a desktop-entry Exec: each file one argument in the token's place.
std::vector<std::string> expandExec(const std::string& exec, const std::vector<std::string>& files)
{
    // Unlike expandQuoted, nothing is quoted or split again. The Exec line is split first, and
    // each word that is exactly %F is swapped for all the paths, so a %F inside a larger word
    // stays literal.
    std::vector<std::string> argv;
    auto words = vh::splitShellWords(exec);
    if (!words.ok())
        return {"<unsplittable>"};
    for (const std::string& w : *words)
        if (w == "%F")
            argv.insert(argv.end(), files.begin(), files.end());
        else
            argv.push_back(w);
    return argv;
}

// The argument list a correct entry must produce: the program, then --merge for merge entries,
// then -- when dashes is set (only the Nautilus test sets it), then the paths in selection order.
// Example: expected(true, {a}, true) gives {kProgram, "--merge", "--", a}.
std::vector<std::string> expected(bool merge, const std::vector<std::string>& files, bool dashes = false)
{
    std::vector<std::string> argv {kProgram};
    if (merge)
        argv.push_back("--merge");
    if (dashes)
        argv.push_back("--");
    argv.insert(argv.end(), files.begin(), files.end());
    return argv;
}

struct Labels {
    // The three translations each entry must carry; en is compared with the untranslated default
    // name.
    std::string en, de, fr;
};
const Labels kConvertLabels {"Convert to PDF", "In PDF umwandeln", "Convertir en PDF"};
const Labels kMergeLabels {
    "Merge into one PDF", "Zu einer PDF-Datei zusammenfügen", "Fusionner en un seul PDF"};

// The MIME types of each extension Ferrox converts, from the machine's MIME database, with the
// types they are subclasses of.
std::set<std::string> mimeTypesOf(const std::string& extension)
{
    // Each globs2 line has weight, type and glob separated by colons, so parts[1] is the type and
    // parts[2] the glob. Only an exact "*.ext" glob counts.
    std::set<std::string> types;
    std::istringstream globs(readText("/usr/share/mime/globs2"));
    for (std::string line; std::getline(globs, line);) {
        const auto parts = split(line, ':');
        if (parts.size() >= 3 && parts[2] == "*." + extension)
            types.insert(parts[1]);
    }
    // Each subclasses line is "child parent". A type already collected adds its direct parent, so
    // an entry that lists the broader parent type also counts as covering the extension.
    std::istringstream subclasses(readText("/usr/share/mime/subclasses"));
    for (std::string line; std::getline(subclasses, line);) {
        const auto parts = split(line, ' ');
        if (parts.size() == 2 && types.count(parts[0]))
            types.insert(parts[1]);
    }
    return types;
}

void expectCoversFerroxTypes(const std::string& mimeTypeList)
{
    // For each extension Ferrox accepts, the check passes when at least one listed type is among
    // that extension's types. An extension with no glob in the database has an empty set, and its
    // check always fails.
    const auto listed = split(mimeTypeList, ';');
    for (const std::string& extension : vh::ferrox::ExtensionValidList()) {
        if (extension == "xhtm")
            continue; // no type of its own in the MIME database
        const auto types = mimeTypesOf(extension);
        EXPECT_TRUE(
            std::any_of(listed.begin(), listed.end(), [&](const std::string& t) { return types.count(t); }))
            << "no listed type for ." << extension;
    }
}

} // namespace

// Dolphin reads a service menu as a key file whose Actions key names the Desktop Action groups;
// exactly one action is required, and its name leads to the group that holds the labels and Exec.
TEST(FileManagerEntries, DolphinServiceMenus)
{
    struct Case {
        const char* file;
        const Labels& labels;
        bool merge;
        const char* minimum;
    };
    const Case cases[] = {{"varnholt-pdf-convert.desktop", kConvertLabels, false, "1"},
        {"varnholt-pdf-merge.desktop", kMergeLabels, true, "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        KeyFile menu = readKeyFile(kInstalled + "/" + c.file);
        auto& entry = menu["Desktop Entry"];
        EXPECT_EQ(entry["Type"], "Service");
        // Compared as the text in the file: merge entries must ask for two selected files, convert
        // entries for one.
        EXPECT_EQ(entry["X-KDE-MinNumberOfUrls"], c.minimum);
        expectCoversFerroxTypes(entry["MimeType"]);
        const auto actions = split(entry["Actions"], ';');
        ASSERT_EQ(actions.size(), 1u);
        auto& action = menu["Desktop Action " + actions[0]];
        EXPECT_EQ(action["Name"], c.labels.en);
        EXPECT_EQ(action["Name[de]"], c.labels.de);
        EXPECT_EQ(action["Name[fr]"], c.labels.fr);
        // Each odd path must come out of the Exec expansion as one argument, unchanged.
        EXPECT_EQ(expandExec(action["Exec"], kOddFiles), expected(c.merge, kOddFiles));
    }
}

TEST(FileManagerEntries, NemoActions)
{
    struct Case {
        const char* file;
        const Labels& labels;
        bool merge;
        const char* selection;
    };
    const Case cases[] = {{"varnholt-pdf-convert.nemo_action", kConvertLabels, false, "notnone"},
        {"varnholt-pdf-merge.nemo_action", kMergeLabels, true, "m"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        KeyFile file = readKeyFile(kInstalled + "/" + c.file);
        auto& action = file["Nemo Action"];
        EXPECT_EQ(action["Name"], c.labels.en);
        EXPECT_EQ(action["Name[de]"], c.labels.de);
        EXPECT_EQ(action["Name[fr]"], c.labels.fr);
        // Compared as literal text, so the two entries must differ in when Nemo offers them.
        EXPECT_EQ(action["Selection"], c.selection);
        EXPECT_EQ(action["Quote"], "single");
        auto extensions = split(action["Extensions"], ';');
        auto valid = vh::ferrox::ExtensionValidList();
        // Both lists are sorted before comparing, so their order in the file does not matter, but
        // a duplicate, a missing extension or an extra one still fails.
        std::sort(extensions.begin(), extensions.end());
        std::sort(valid.begin(), valid.end());
        EXPECT_EQ(extensions, valid);
        EXPECT_EQ(expandQuoted(action["Exec"], kOddFiles), expected(c.merge, kOddFiles));
    }
}

TEST(FileManagerEntries, ThunarCustomActions)
{
    QFile file(QString::fromStdString(kInstalled + "/thunar-uca.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    struct Action {
        std::map<std::string, std::string> names; // by language, "" for the default
        std::string command, patterns;
    };
    std::map<std::string, Action> actions; // by unique id
    Action current;
    while (!xml.atEnd()) {
        xml.readNext();
        // Each <action> start clears current, and its end files current under its unique id, so
        // fields from one action never leak into the next.
        if (xml.isStartElement() && xml.name() == QLatin1String("action")) {
            current = {};
        } else if (xml.isStartElement() && xml.name() != QLatin1String("actions")
            && !xml.name().endsWith(QLatin1String("-files")) && xml.name() != QLatin1String("directories")) {
            const std::string name = xml.name().toString().toStdString();
            // The xml:lang attribute is read before readElementText moves the reader past the
            // element; an untranslated name gets the empty language.
            const std::string language = xml.attributes().value("xml:lang").toString().toStdString();
            const std::string text = xml.readElementText().toStdString();
            if (name == "name")
                current.names[language] = text;
            else if (name == "command")
                current.command = text;
            else if (name == "patterns")
                current.patterns = text;
            else if (name == "unique-id")
                current.names["id"] = text;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("action")) {
            // The unique id is kept in names under the key "id" and used as the map key; a later
            // action with the same id replaces the earlier one.
            actions[current.names["id"]] = current;
        }
    }
    // A parse error also ends the loop through atEnd, so this check tells a malformed file from
    // one that was read to the end.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    struct Case {
        const char* id;
        const Labels& labels;
        bool merge;
    };
    for (const Case& c : {Case {"varnholt-pdf-convert", kConvertLabels, false},
             Case {"varnholt-pdf-merge", kMergeLabels, true}}) {
        SCOPED_TRACE(c.id);
        // Asserted before indexing, because operator[] would otherwise add an empty action and the
        // checks below would only report empty fields.
        ASSERT_TRUE(actions.count(c.id));
        Action& a = actions[c.id];
        EXPECT_EQ(a.names[""], c.labels.en);
        EXPECT_EQ(a.names["de"], c.labels.de);
        EXPECT_EQ(a.names["fr"], c.labels.fr);
        const auto patterns = split(a.patterns, ';');
        for (const std::string& extension : vh::ferrox::ExtensionValidList())
            EXPECT_TRUE(std::count(patterns.begin(), patterns.end(), "*." + extension)) << extension;
        EXPECT_EQ(expandQuoted(a.command, kOddFiles), expected(c.merge, kOddFiles));
    }
}

// The extension runs in a Python with twins of the two modules Nautilus gives it: the items it
// offers for one and for two documents, and the command an item starts.
TEST(FileManagerEntries, NautilusExtension)
{
    // The twin modules go in a temporary folder that is put on PYTHONPATH, so the extension's gi
    // imports find them.
    const std::string dir = ::testing::TempDir() + "nautilus-twin";
    std::filesystem::create_directories(dir + "/gi/repository");
    std::ofstream(dir + "/gi/__init__.py") << "def require_version(name, version):\n    pass\n";
    // The repository module offers only the classes the extension derives from or builds. MenuItem
    // keeps its name, its label and the callbacks connected to it.
    std::ofstream(dir + "/gi/repository/__init__.py")
        << "class GObject:\n    class GObject:\n        pass\n"
           "class Nautilus:\n    class MenuProvider:\n        pass\n"
           "    class MenuItem:\n"
           "        def __init__(self, name, label, icon=None):\n"
           "            self.name, self.label, self.callbacks = name, label, []\n"
           "        def connect(self, signal, callback):\n            self.callbacks.append(callback)\n";
    // run.py replaces subprocess.Popen, so a callback records its argument list instead of
    // starting anything. Paths arrive hex-encoded and are turned back into bytes with os.fsdecode,
    // so newlines and non-UTF-8 bytes survive the command line; the recorded arguments go back
    // hex-encoded the same way.
    std::ofstream(dir + "/run.py")
        << "import importlib.util, os, subprocess, sys\n"
           "started = []\n"
           "subprocess.Popen = lambda argv, **kw: started.append(argv)\n"
           "spec = importlib.util.spec_from_file_location('ext', sys.argv[1])\n"
           "ext = importlib.util.module_from_spec(spec); spec.loader.exec_module(ext)\n"
           "class Location:\n    def __init__(self, p): self.p = p\n    def get_path(self): return self.p\n"
           "class File:\n    def __init__(self, p): self.p = p\n"
           "    def get_location(self): return Location(self.p)\n    def is_directory(self): return False\n"
           "paths = [os.fsdecode(bytes.fromhex(h)) for h in sys.argv[3:]]\n"
           "menu = ext.VarnholtPdfMenu()\n"
           "out = open(sys.argv[2], 'w', encoding='utf-8'); sys.stdout = out\n"
           "print('one:', '|'.join(i.label for i in menu.get_file_items([File(paths[0])])))\n"
           "print('png:', '|'.join(i.label for i in menu.get_file_items([File('/a/b.png')])))\n"
           "items = menu.get_file_items(None, [File(p) for p in paths])\n"
           "print('all:', '|'.join(i.label for i in items))\n"
           "items[-1].callbacks[0](items[-1])\n"
           "print('argv:', ' '.join(os.fsencode(a).hex() for a in started[0]))\n"
           "out.close()\n";
    // Two lowercase hex digits per byte, high nibble first, the same as Python's bytes.hex(): byte
    // 0xe9 becomes "e9".
    auto hex = [](const std::string& bytes) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes)
            out += std::string {digits[c >> 4], digits[c & 15]};
        return out;
    };
    // Each locale runs separately, so the labels must follow LC_ALL.
    for (const char* language : {"C.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        SCOPED_TRACE(language);
        const std::string output = dir + "/output.txt";
        std::vector<std::string> arguments {dir + "/run.py", kInstalled + "/varnholt-pdf.py", output};
        for (const std::string& f : kOddFiles)
            arguments.push_back(hex(f));
        // Python's stdout is discarded; run.py writes its report to the output file, which the
        // assertion prints on failure.
        auto run = vh::runProcess({.program = "python3",
                                      .arguments = arguments,
                                      .output = vh::Output::Discard,
                                      .environment = {{"PYTHONPATH", dir}, {"LC_ALL", language}}},
            std::chrono::seconds(30));
        ASSERT_TRUE(run.ok() && run->success()) << readText(output);
        const Labels& convert = kConvertLabels;
        const Labels& merge = kMergeLabels;
        // The locale's first letter picks the expected language: 'd' for de_DE, 'f' for fr_FR,
        // anything else English.
        const std::string pick = language[0] == 'd' ? "de" : language[0] == 'f' ? "fr" : "en";
        auto label = [&](const Labels& l) { return pick == "de" ? l.de : pick == "fr" ? l.fr : l.en; };
        std::string argv;
        // The last item, fired by run.py, is the merge item, so its command must carry --merge and
        // -- before the paths.
        for (const std::string& a : expected(true, kOddFiles, true))
            argv += (argv.empty() ? "" : " ") + hex(a);
        // The expected report: the convert label for one document, nothing for a PNG, the convert
        // and merge labels joined by '|' for the whole selection, then the hex arguments.
        EXPECT_EQ(readText(output),
            "one: " + label(convert) + "\npng: \nall: " + label(convert) + "|" + label(merge)
                + "\nargv: " + argv + "\n");
    }
}

// With the machine's own Nautilus bindings (python3-nautilus), the extension loads and answers an
// empty selection: the names and properties it uses are those Nautilus has.
TEST(FileManagerEntries, NautilusExtensionLoadsWithTheRealBindings)
{
    // Loads the extension with the real gi, checks that an empty selection gives an empty list,
    // and builds a MenuItem with name, label and icon keywords. Any mismatch raises, and the
    // non-zero exit fails the assertion.
    const std::string script = "import gi, importlib.util, sys\n"
                               "gi.require_version('Nautilus', '4.0')\n"
                               "spec = importlib.util.spec_from_file_location('ext', sys.argv[1])\n"
                               "ext = importlib.util.module_from_spec(spec); spec.loader.exec_module(ext)\n"
                               "menu = ext.VarnholtPdfMenu()\n"
                               "assert menu.get_file_items([]) == []\n"
                               "from gi.repository import Nautilus\n"
                               "Nautilus.MenuItem(name='n', label='l', icon='dropwell')\n";
    // A short probe for the Nautilus 4.0 bindings; when it fails, the test is skipped rather than
    // failed.
    auto available
        = vh::runProcess({.program = "/usr/bin/python3",
                             .arguments = {"-c", "import gi; gi.require_version('Nautilus', '4.0')"},
                             .output = vh::Output::Discard},
            std::chrono::seconds(30));
    if (!available.ok() || !available->success())
        GTEST_SKIP() << "python3-nautilus is not installed";
    const std::string output = ::testing::TempDir() + "nautilus-real.txt";
    auto run = vh::runProcess({.program = "/usr/bin/python3",
                                  .arguments = {"-c", script, kInstalled + "/varnholt-pdf.py"},
                                  .output = vh::Output::ToFile,
                                  .outputFile = output},
        std::chrono::seconds(30));
    ASSERT_TRUE(run.ok() && run->success()) << readText(output);
}

// install-user-entries adds Thunar's actions to the user's own beside theirs, once however often
// it runs, and takes only ours away again.
TEST(FileManagerEntries, UserEntriesJoinTheUsersThunarActions)
{
    const std::string home = ::testing::TempDir() + "user-entries";
    // Cleared first so files from an earlier run don't count; the user's own action mine-1 is
    // written before anything is installed.
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home + "/config/Thunar");
    std::ofstream(home + "/config/Thunar/uca.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action><name>Mine</name>"
           "<unique-id>mine-1</unique-id><command>echo %f</command></action>\n</actions>\n";
    auto run = [&](std::vector<std::string> arguments) {
        // HOME and both XDG folders point into the temporary tree for every run of the installer.
        return vh::runProcess({.program = std::string(VH_ENTRIES_BUILT) + "/install-user-entries",
                                  .arguments = std::move(arguments),
                                  .environment = {{"HOME", home}, {"XDG_CONFIG_HOME", home + "/config"},
                                      {"XDG_DATA_HOME", home + "/data"}}},
            std::chrono::seconds(30));
    };
    auto ids = [&] {
        std::vector<std::string> found;
        const std::string text = readText(home + "/config/Thunar/uca.xml");
        // Collects every unique id in file order by plain text search: 11 is the length of
        // "<unique-id>", and the id runs to the next '<'.
        for (std::size_t at = 0; (at = text.find("<unique-id>", at)) != std::string::npos; ++at)
            found.push_back(text.substr(at + 11, text.find('<', at + 11) - at - 11));
        return found;
    };
    // Installed twice: the expected list below holds each of our ids once, so a second run must
    // not add them again.
    for (int i = 0; i < 2; ++i) {
        auto installed = run({});
        ASSERT_TRUE(installed.ok() && installed->success());
    }
    EXPECT_EQ(ids(), (std::vector<std::string> {"mine-1", "varnholt-pdf-convert", "varnholt-pdf-merge"}));
    auto removed = run({"--remove"});
    ASSERT_TRUE(removed.ok() && removed->success());
    // After --remove, only the user's own action may be left.
    EXPECT_EQ(ids(), std::vector<std::string> {"mine-1"});
}

// "Open with" offers Dropwell for every type Ferrox converts, and hands it the files as arguments.
TEST(FileManagerEntries, DropwellIsOfferedForEveryTypeItConverts)
{
    KeyFile launcher = readKeyFile(VH_SOURCE_DIR "/frontend/desktop/org.varnholt.Dropwell.desktop");
    auto& entry = launcher["Desktop Entry"];
    expectCoversFerroxTypes(entry["MimeType"]);
    // Only the argument count is checked: the program plus one per file, 5 for the four odd files.
    EXPECT_EQ(expandExec(entry["Exec"], kOddFiles).size(), kOddFiles.size() + 1);
}
