// Which font families the system has, without reading every font file.
//
// The toolkit keeps one list of the typefaces it can make, and it fills the
// list, the first time any font is used, by opening every font file of the
// system (a hundred files here, most of the cost of the first box a session
// makes).  Instead the files of a family are found through fontconfig, and
// only those files are read into the toolkit's list, as families are asked
// for: at first the files of the family asked for and of the toolkit's
// default sans-serif, serif and monospaced families (the toolkit picks
// those from its list once, so they must be in it from the start); every
// font folder only when the whole list is wanted (the font menu) or when
// fontconfig cannot answer.  The toolkit reads folders only, so the files
// of each reading are named in a folder of links of their own (the file's
// whole path below it, so that the toolkit orders two faces of one family
// and style as it orders the files themselves); a family read this way has
// the same typefaces, in the same order, as after reading everything.
// Where the links cannot be made, the families' whole folders are read.
//
// Fontconfig is asked with a configuration of its own that holds only the
// font and cache folders of the main configuration file: the folders the
// toolkit itself reads, and the caches fontconfig keeps of them.  Its usual
// start reads the whole configuration, a hundred files of rules that
// substitute, alias and reject families (several milliseconds at every
// start of the program), and none of those rules changes which files hold
// a family: listing fonts applies none of them.  Where the environment
// points fontconfig at another configuration, or the main file cannot be
// read, fontconfig's usual configuration answers.
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <fontconfig/fontconfig.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// The toolkit's choices for its default families, in its order of
// preference: the first one the system has is taken.
const char *const kSansChoices[] = {"Verdana", "Bitstream Vera Sans", "Luxi Sans", "Liberation Sans", "DejaVu Sans",
                                    "Sans"};
const char *const kSerifChoices[] = {"Bitstream Vera Serif", "Times", "Nimbus Roman", "Liberation Serif",
                                     "DejaVu Serif", "Serif"};
const char *const kMonoChoices[] = {"DejaVu Sans Mono", "Bitstream Vera Sans Mono", "Sans Mono", "Liberation Mono",
                                    "Courier", "DejaVu Mono", "Mono"};

struct Families {
    std::mutex lock;
    bool made = false;     // the toolkit's list exists
    bool all_read = false; // every font folder is in it
    std::vector<std::string> read_folders;
    std::set<std::string> read_files; // files read through links
    std::string links;                // the folder of links; empty until made
    bool links_failed = false;
    int readings = 0; // folders of links made below it
    std::set<juce::String> complete; // families whose every folder is read
    std::set<juce::String> present;  // families of the toolkit's list, as asked
    std::set<juce::String> absent;   // families the system does not have
    juce::String serif;              // the default serif family, read when first used
    bool config_made = false;
    FcConfig *config = nullptr; // what fontconfig is asked with; null: it cannot be
};

Families &families() {
    static Families *f = new Families; // fonts may be asked for during static destruction
    return *f;
}

// The toolkit's main configuration file of fontconfig, the first of these
// that exists.
const char *const kMainConfigs[] = {"/etc/fonts/fonts.conf", "/usr/share/fonts/fonts.conf",
                                    "/usr/local/etc/fonts/fonts.conf", "/usr/share/defaults/fonts/fonts.conf"};

bool set_in_environment(const char *name) {
    const char *v = std::getenv(name);
    return v && *v;
}

// A configuration of the main file's font and cache folders alone; null
// when there is none to make.
FcConfig *folders_config() {
    if (set_in_environment("FONTCONFIG_FILE") || set_in_environment("FONTCONFIG_PATH") ||
        set_in_environment("FONTCONFIG_SYSROOT"))
        return nullptr;
    for (const char *conf : kMainConfigs) {
        std::unique_ptr<juce::XmlElement> xml = juce::parseXML(juce::File(conf));
        if (!xml) continue;
        if (!xml->hasTagName("fontconfig")) return nullptr;
        juce::String text = "<?xml version=\"1.0\"?>\n<fontconfig>\n";
        int dirs = 0;
        const auto format = juce::XmlElement::TextFormat().withoutHeader().singleLine();
        for (auto *e : xml->getChildIterator()) {
            if (!e->hasTagName("dir") && !e->hasTagName("cachedir")) continue;
            if (e->hasTagName("dir")) dirs++;
            text << e->toString(format) << "\n";
        }
        text << "</fontconfig>\n";
        if (dirs == 0) return nullptr;
        FcConfig *config = FcConfigCreate();
        if (config && FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(text.toRawUTF8()),
                                                     FcFalse) &&
            FcConfigBuildFonts(config))
            return config;
        if (config) FcConfigDestroy(config);
        return nullptr;
    }
    return nullptr;
}

// What fontconfig is asked with, made once: the folders' configuration, else
// fontconfig's usual one; null when neither can be had.
FcConfig *config_of(Families &f) {
    if (!f.config_made) {
        f.config_made = true;
        f.config = folders_config();
        if (!f.config && FcInit()) f.config = FcConfigGetCurrent();
    }
    return f.config;
}

// The toolkit reads these kinds of font files.
bool toolkit_reads(const std::string &file) {
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) return false;
    const juce::String ext = juce::String(file.substr(dot + 1)).toLowerCase();
    return ext == "ttf" || ext == "pfb" || ext == "pcf" || ext == "otf";
}

// The folders holding the files of `family`, as fontconfig knows them, and
// in `files`, if given, the files; `quick`, if given, is one of the files,
// a TrueType or OpenType one where there is one (those are quick to read;
// Type 1 files are not).
std::vector<std::string> family_folders(FcConfig *config, const char *family, std::string *quick = nullptr,
                                        std::vector<std::string> *files = nullptr) {
    std::vector<std::string> out;
    bool quick_is_outline = false;
    FcPattern *pat = FcPatternCreate();
    FcObjectSet *os = FcObjectSetBuild(FC_FILE, static_cast<char *>(nullptr));
    if (pat && os && FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family))) {
        if (FcFontSet *fs = FcFontList(config, pat, os)) {
            for (int i = 0; i < fs->nfont; i++) {
                FcChar8 *file = nullptr;
                if (FcPatternGetString(fs->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
                const std::string path = reinterpret_cast<const char *>(file);
                const size_t slash = path.rfind('/');
                if (slash == std::string::npos || slash == 0 || !toolkit_reads(path)) continue;
                const std::string folder = path.substr(0, slash);
                if (files) files->push_back(path);
                if (quick) {
                    const juce::String ext = juce::String(path.substr(path.rfind('.') + 1)).toLowerCase();
                    if (quick->empty() || ((ext == "ttf" || ext == "otf") && !quick_is_outline)) {
                        *quick = path;
                        quick_is_outline = ext == "ttf" || ext == "otf";
                    }
                }
                bool seen = false;
                for (const std::string &f : out) seen |= f == folder;
                if (!seen) out.push_back(folder);
            }
            FcFontSetDestroy(fs);
        }
    }
    if (os) FcObjectSetDestroy(os);
    if (pat) FcPatternDestroy(pat);
    return out;
}

bool is_read(const Families &f, const std::string &folder) {
    for (const std::string &r : f.read_folders)
        if (folder == r || (folder.size() > r.size() && folder.compare(0, r.size(), r) == 0 && folder[r.size()] == '/'))
            return true;
    return false;
}

// Makes folder `path` and the folders above it.
bool make_folders(const std::string &path) {
    for (size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && path[at] != '/') continue;
        if (mkdir(path.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

void remove_links(const std::string &folder) {
    if (folder.empty()) return;
    juce::File(folder).deleteRecursively(false); // the links, not what they name
}

// The folder of links, made in the temporary folder and removed as the
// process ends; empty when it cannot be made.
const std::string &links_of(Families &f) {
    if (f.links.empty() && !f.links_failed) {
        const char *base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && base[0] == '/' ? base : "/tmp") + "/ZamUlk-fonts-XXXXXX";
        if (mkdtemp(&tmpl[0])) { // mode 0700
            f.links = tmpl;
            // Removed by the process that made it: a child forked from it
            // that ends leaves it to its parent.
            static const std::string *s_links = &f.links;
            static const pid_t s_owner = getpid();
            std::atexit([] {
                if (getpid() == s_owner) remove_links(*s_links);
            });
        } else {
            f.links_failed = true;
        }
    }
    return f.links;
}

// A new folder holding a link to each of `files` (at the file's whole path
// below it); empty when one cannot be made.
std::string link_files(Families &f, const std::vector<std::string> &files) {
    const std::string &links = links_of(f);
    if (links.empty()) return {};
    const std::string reading = links + "/" + std::to_string(++f.readings);
    for (const std::string &file : files) {
        const std::string link = reading + file;
        if (!make_folders(link.substr(0, link.rfind('/'))) || symlink(file.c_str(), link.c_str()) != 0) {
            remove_links(reading);
            f.links_failed = true;
            return {};
        }
    }
    return reading;
}

// `files` less those already in the toolkit's list.
std::vector<std::string> unread(const Families &f, const std::vector<std::string> &files) {
    std::vector<std::string> out;
    for (const std::string &file : files)
        if (!f.read_files.count(file) && !is_read(f, file.substr(0, file.rfind('/')))) out.push_back(file);
    return out;
}

bool toolkit_lists(const juce::String &family) { return juce::Font::findAllTypefaceNames().contains(family); }

// Every folder of the system into the toolkit's list.
void read_all(Families &f) {
    if (f.all_read) return;
    if (!f.made) {
        juce::Font::findAllTypefaceNames(); // the toolkit's own full reading
    } else {
        // The toolkit's font folders: those of its environment setting, else
        // the folders named in fontconfig's main file.
        juce::StringArray dirs;
        dirs.addTokens(juce::String(juce::CharPointer_UTF8(std::getenv("JUCE_FONT_PATH"))), ";,", "");
        dirs.removeEmptyStrings(true);
        if (dirs.isEmpty()) {
            for (const char *conf : kMainConfigs) {
                std::unique_ptr<juce::XmlElement> xml = juce::parseXML(juce::File(conf));
                if (!xml) continue;
                for (auto *e : xml->getChildWithTagNameIterator("dir")) {
                    juce::String dir = e->getAllSubText().trim();
                    if (dir.isEmpty()) continue;
                    if (e->getStringAttribute("prefix") == "xdg") {
                        juce::String home = juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {});
                        if (home.trimStart().isEmpty()) home = "~/.local/share";
                        dir = juce::File(home).getChildFile(dir).getFullPathName();
                    }
                    dirs.add(dir);
                }
                break;
            }
            if (dirs.isEmpty()) dirs.add("/usr/X11R6/lib/X11/fonts");
        }
        dirs.removeDuplicates(false);
        // A folder already read is not read again; one holding read folders
        // is (its typefaces then appear twice, which changes no answer).
        for (const juce::String &d : dirs) {
            const juce::File dir = juce::File::getCurrentWorkingDirectory().getChildFile(d);
            if (!is_read(f, dir.getFullPathName().toStdString())) juce::Typeface::scanFolderForFonts(dir);
        }
    }
    f.made = f.all_read = true;
    jfont_forget_measurements();
}

void read_folders(Families &f, const std::vector<std::string> &folders) {
    for (const std::string &folder : folders) {
        if (is_read(f, folder)) continue;
        juce::Typeface::scanFolderForFonts(juce::File(folder));
        f.read_folders.push_back(folder);
        jfont_forget_measurements();
    }
}

// The files of a family into the toolkit's list, through links; their
// folders where the links cannot be made.
void read_files(Families &f, const std::vector<std::string> &files) {
    const std::vector<std::string> todo = unread(f, files);
    if (todo.empty()) return;
    const std::string reading = f.links_failed ? std::string() : link_files(f, todo);
    if (reading.empty()) {
        std::vector<std::string> folders;
        for (const std::string &file : todo) folders.push_back(file.substr(0, file.rfind('/')));
        read_folders(f, folders);
        return;
    }
    juce::Typeface::scanFolderForFonts(juce::File(reading));
    f.read_files.insert(todo.begin(), todo.end());
    jfont_forget_measurements();
}

// The toolkit's list made from the files of `first` and of the default
// families (their folders where links cannot be made); every folder when
// that cannot be done.
void make(Families &f, const char *first) {
    if (f.made) return;
    const char *preset = std::getenv("JUCE_FONT_PATH");
    FcConfig *config = preset && *preset ? nullptr : config_of(f);
    if (!config) {
        read_all(f);
        return;
    }
    std::vector<std::string> folders, files;
    auto add = [](std::vector<std::string> &to, const std::vector<std::string> &more) {
        for (const std::string &m : more) {
            bool seen = false;
            for (const std::string &x : to) seen |= x == m;
            if (!seen) to.push_back(m);
        }
    };
    // The first family of each list that the system has; where a list has
    // none the toolkit would search its whole list by parts of names, so
    // everything is read.
    auto first_of = [&](const char *const *choices, size_t n, bool whole) -> juce::String {
        for (size_t i = 0; i < n; i++) {
            std::string quick;
            std::vector<std::string> found_files;
            std::vector<std::string> found = family_folders(config, choices[i], &quick, &found_files);
            if (found.empty()) continue;
            if (!whole) {
                found.assign(1, quick.substr(0, quick.rfind('/')));
                found_files.assign(1, quick);
            }
            add(folders, found);
            add(files, found_files);
            return choices[i];
        }
        return {};
    };
    const juce::String sans = first_of(kSansChoices, std::size(kSansChoices), true);
    const juce::String mono = first_of(kMonoChoices, std::size(kMonoChoices), true);
    // The serif family only needs to be listed (one file of it); the rest
    // of it is read when it is used.
    f.serif = first_of(kSerifChoices, std::size(kSerifChoices), false);
    if (sans.isEmpty() || mono.isEmpty() || f.serif.isEmpty()) {
        read_all(f);
        return;
    }
    std::vector<std::string> asked;
    if (first && *first) {
        std::vector<std::string> asked_files;
        asked = family_folders(config, first, nullptr, &asked_files);
        add(folders, asked);
        add(files, asked_files);
    }
    const std::string reading = link_files(f, files);
    if (!reading.empty()) folders.assign(1, reading);
    juce::String path;
    for (const std::string &folder : folders) {
        if (folder.find_first_of(";,") != std::string::npos) { // cannot be named in the setting
            remove_links(reading);
            read_all(f);
            return;
        }
        path << (path.isEmpty() ? "" : ";") << juce::String(folder);
    }
    // The toolkit reads its folders from the environment once, when its
    // list is first made.
    setenv("JUCE_FONT_PATH", path.toRawUTF8(), 1);
    juce::Font::findAllTypefaceNames();
    unsetenv("JUCE_FONT_PATH");
    f.made = true;
    if (reading.empty())
        f.read_folders = folders;
    else
        f.read_files.insert(files.begin(), files.end());
    f.complete.insert(sans);
    f.complete.insert(mono);
    if (first && *first && !asked.empty()) f.complete.insert(juce::String::fromUTF8(first));
}

} // namespace

bool jfont_family_known(const juce::String &name) {
    Families &f = families();
    std::lock_guard<std::mutex> g(f.lock);
    if (f.present.count(name)) return true;
    if (f.absent.count(name)) return false;
    make(f, name.toRawUTF8());
    if (f.all_read) {
        const bool known = toolkit_lists(name);
        (known ? f.present : f.absent).insert(name);
        return known;
    }
    if (!f.all_read && !f.complete.count(name)) {
        std::vector<std::string> files;
        const std::vector<std::string> folders = family_folders(config_of(f), name.toRawUTF8(), nullptr, &files);
        if (folders.empty()) {
            f.absent.insert(name);
            return false;
        }
        read_files(f, files);
        f.complete.insert(name);
    }
    // Fontconfig may know a family by a name the toolkit's list does not
    // hold: then only reading everything tells.
    if (!toolkit_lists(name) && !f.all_read) read_all(f);
    const bool known = toolkit_lists(name);
    (known ? f.present : f.absent).insert(name);
    return known;
}

void jfont_families_prepare(void) {
    Families &f = families();
    std::lock_guard<std::mutex> g(f.lock);
    make(f, nullptr);
}

void jfont_family_prepare_default(const juce::String &placeholder) {
    Families &f = families();
    {
        std::lock_guard<std::mutex> g(f.lock);
        make(f, nullptr);
        if (f.all_read || placeholder != juce::Font::getDefaultSerifFontName() || f.serif.isEmpty() ||
            f.complete.count(f.serif))
            return;
    }
    jfont_family_known(f.serif);
}

void jfont_read_all_families(void) {
    Families &f = families();
    std::lock_guard<std::mutex> g(f.lock);
    read_all(f);
    f.absent.clear(); // the toolkit's list answers from now on
}

bool jfont_all_families_read(void) {
    Families &f = families();
    std::lock_guard<std::mutex> g(f.lock);
    return f.all_read;
}
