// Font information: the numbered fonts of older patcher files mapped to
// font names and back, and text in the older script encodings converted
// to UTF-8.
#include "zam/zam.h"
#include "zam/zam_fontinfo.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// The fonts numbered 146 to 315, in number order.
const char *const kNamedFonts[] = {
    "Agency FB", "Algerian", "Arial Black", "Arial Narrow", "Arial Rounded MT Bold", "Arial Unicode MS",
    "Baskerville Old Face", "Bauhaus 93", "Bell MT", "Berlin Sans FB", "Berlin Sans FB Demi",
    "Bernard MT Condensed", "Blackadder ITC", "Bodoni MT", "Bodoni MT Black", "Bodoni MT Condensed",
    "Bodoni MT Poster Compressed", "Book Antiqua", "Bookman Old Style", "Bookshelf Symbol 7", "Bradley Hand ITC",
    "Britannic Bold", "Broadway", "Brush Script MT", "Calibri", "Californian FB", "Calisto MT", "Cambria",
    "Cambria Math", "Candara", "Castellar", "Centaur", "Century", "Century Gothic", "Century Schoolbook",
    "Chiller", "Colonna MT", "Comic Sans MS", "Consolas", "Constantia", "Cooper Black",
    "Copperplate Gothic Bold", "Copperplate Gothic Light", "Corbel", "Curlz MT", "Edwardian Script ITC",
    "Elephant", "Engravers MT", "Eras Bold ITC", "Eras Demi ITC", "Eras Light ITC", "Eras Medium ITC",
    "Estrangelo Edessa", "Felix Titling", "Fixedsys", "Footlight MT Light", "Forte", "Franklin Gothic Book",
    "Franklin Gothic Demi", "Franklin Gothic Demi Cond", "Franklin Gothic Heavy", "Franklin Gothic Medium",
    "Franklin Gothic Medium Cond", "Freestyle Script", "French Script MT", "Garamond", "Gautami", "Georgia",
    "Gigi", "Gill Sans MT", "Gill Sans MT Condensed", "Gill Sans MT Ext Condensed Bold", "Gill Sans Ultra Bold",
    "Gill Sans Ultra Bold Condensed", "Gloucester MT Extra Condensed", "Goudy Old Style", "Goudy Stout",
    "Haettenschweiler", "Harlow Solid Italic", "Harrington", "High Tower Text", "Impact", "Imprint MT Shadow",
    "Informal Roman", "Jokerman", "Juice ITC", "Kartika", "Kristen ITC", "Kunstler Script", "Latha",
    "Lucida Bright", "Lucida Calligraphy", "Lucida Console", "Lucida Fax", "Lucida Handwriting", "Lucida Sans",
    "Lucida Sans Typewriter", "Lucida Sans Unicode", "Magneto", "Maiandra GD", "Mangal", "Marlett",
    "Matura MT Script Capitals", "Microsoft Sans Serif", "Mistral", "Modern No. 20", "Monotype Corsiva",
    "MS Mincho", "MS Outlook", "MS Reference Sans Serif", "MS Reference Specialty", "MT Extra", "MV Boli",
    "Myriad Condensed Web", "Myriad Web", "Myriad Web Pro", "Myriad Web Pro Condensed", "Niagara Engraved",
    "Niagara Solid", "OCR A Extended", "Old English Text MT", "Onyx", "Palace Script MT", "Palatino Linotype",
    "Papyrus", "Parchment", "Perpetua", "Perpetua Titling MT", "Playbill", "Poor Richard", "Pristina", "Raavi",
    "Rage Italic", "Ravie", "Rockwell", "Rockwell Condensed", "Rockwell Extra Bold", "Script MT Bold",
    "Segoe UI", "Showcard Gothic", "Shruti", "Small Fonts", "Snap ITC", "Stencil", "Sydnie", "Sylfaen", "System",
    "Tahoma", "Tempus Sans ITC", "Trebuchet MS", "Tunga", "Tw Cen MT", "Tw Cen MT Condensed",
    "Tw Cen MT Condensed Extra Bold", "Verdana", "Viner Hand ITC", "VisualUI", "Vivaldi", "Vladimir Script",
    "Vrinda", "Webdings", "Wide Latin", "Wingdings 2", "Wingdings 3", "WST_Czec", "WST_Engl", "WST_Fren",
    "WST_Germ", "WST_Ital", "WST_Span",
};
// The init loop reads this array at n - 146, so its length must be 315 - 146 + 1 = 170. The
// assertion catches a name added or dropped, but not two names swapped, which would exchange their
// numbers.
static_assert(sizeof kNamedFonts / sizeof kNamedFonts[0] == 170, "fonts 146 to 315");

// The name of the built-in table's row for a number from 0 to 145.
const char *low_row(int n) {
    // The groups are tested before the single cases. A number named nowhere in this function, such
    // as 0, 13 or 139, ends at the default, Arial.
    if (n == 2 || (n >= 5 && n <= 9) || n == 20 || n == 140) return "Times New Roman";
    if (n == 4 || n == 22 || n == 141) return "Courier New";
    switch (n) {
    case 11:
    case 24: return "Wingdings";
    case 12:
    case 129: return "Baskerville Old Face";
    case 23: return "Symbol";
    case 128:
    case 130: return "MS Serif";
    case 131:
    case 132:
    case 133: return "MS Sans Serif";
    case 134: return "Courier";
    case 135: return "Modern";
    case 136: return "Roman";
    case 137: return "Script";
    case 138: return "Terminal";
    case 142: return "@Arial Unicode MS"; // vertical forms
    case 143: return "@MS Mincho";
    case 144: return "ADMUI3Lg";
    case 145: return "ADMUI3Sm";
    // Number 3 also gets Arial here, until fontinfo_init stores Geneva over it.
    default: return "Arial";
    }
}

struct Tables {
    // Both maps point at the same records and own none of them. A record can drop out of one map
    // and stay in the other: 148 still leads to "Arial Black", while that name leads to the later
    // record numbered 12077.
    std::unordered_map<int, t_fontinfo *> by_number;
    std::unordered_map<t_symbol *, t_fontinfo *> by_name; // lower-cased names
};

// The pointer doubles as a done mark: fontinfo_init returns at once when it is set.
Tables *s_tables = nullptr;

Tables &tables() {
    if (!s_tables) s_tables = new Tables;
    return *s_tables;
}

// Goes through fontinfo_add, so a built-in row replaces an earlier one just as a caller's row
// would. Without memory the row is left out and the loop goes on.
void add_row(int number, const char *name) {
    t_fontinfo *e = fontinfo_new();
    if (!e) return;
    fontinfo_add(e, static_cast<short>(number), gensym(name));
}

// Legacy text encodings by their numbers, as the converter names them.
t_symbol *encoding_name(t_atom_long encoding) {
    // An unlisted number gives null, which fontinfo_convert turns into error -1 without calling
    // the converter.
    switch (encoding) {
    case 0: return gensym("macroman");
    case 1: return gensym("shift_jis");
    case 0x0201: return gensym("iso-8859-1");
    case 0x0500: return gensym("ms-ansi");
    case 0x0600: return gensym("us-ascii");
    case 0x08000100: return gensym("utf-8");
    default: return nullptr;
    }
}

} // namespace

extern "C" {

void fontinfo_init(void) {
    if (s_tables) return;
    tables();
    for (int n = 0; n <= 145; n++) add_row(n, low_row(n));
    for (int n = 146; n <= 315; n++) add_row(n, kNamedFonts[n - 146]);
    // These two rows come last because the latest row wins: "Arial Black" now answers 12077
    // instead of 148, and number 3 changes from Arial to Geneva.
    add_row(12077, "Arial Black");
    add_row(3, "Geneva");
}

t_fontinfo *fontinfo_new(void) {
    auto *x = static_cast<t_fontinfo *>(sysmem_newptr(sizeof(t_fontinfo)));
    if (x) {
        // The number -1 marks a record that has no number yet; fontinfo_getnumber passes over such
        // a number and answers 0.
        x->name = ps_;
        x->number = -1;
    }
    return x;
}

// Frees the record but leaves the maps alone, so a record handed to fontinfo_add must not be freed
// while a map still points at it.
void fontinfo_free(t_fontinfo *x) { sysmem_freeptr(x); }

t_symbol *fontinfo_lowersym(t_symbol *s) {
    if (!s) return ps_;
    std::string lower(s->s_name);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF. Bytes are lowered one at a time, so a letter spelled with several UTF-8 bytes is
    // not treated as one character.
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The name map compares symbol pointers, which works because gensym gives one symbol per text:
    // "ARIAL" and "Arial" both end at the symbol for "arial".
    return gensym(lower.c_str());
}

void fontinfo_add(t_fontinfo *x, short number, t_symbol *name) {
    if (!x || !name) return;
    x->name = name;
    x->number = number;
    Tables &t = tables();
    // A later entry replaces an earlier one for the same key; entries are
    // kept for the whole run, as older ones may still be named elsewhere.
    t.by_number[number] = x;
    // Of several numbers with one name, the last added answers for it. After the built-in rows
    // "Arial" leads to 139, the highest number that low_row gives that name.
    t.by_name[fontinfo_lowersym(name)] = x;
}

t_symbol *fontinfo_getname(short number) {
    fontinfo_init();
    auto it = tables().by_number.find(number);
    if (it != tables().by_number.end()) return it->second->name;
    // There is no platform font manager that numbers fonts here.
    return gensym("Arial");
}

// An unknown name answers 0, whose built-in row is Arial, in keeping with the fallback of
// fontinfo_getname.
short fontinfo_getnumber(t_symbol *name) {
    fontinfo_init();
    auto it = tables().by_name.find(fontinfo_lowersym(name));
    if (it != tables().by_name.end() && it->second->number != -1) return it->second->number;
    return 0;
}

double fontinfo_getsize(short size) {
    // The import font scale stays 1.0: "importfontscale" does not change it.
    return static_cast<double>(size) * 1.0;
}

// Whatever the font, the answer is the number that encoding_name maps to "macroman".
t_atom_long fontinfo_getencoding(short) { return 0; }

t_atom_long fontinfo_convert(t_object *x, const char *text, t_atom_long len, t_atom_long encoding, char **out) {
    t_symbol *from = encoding_name(encoding);
    char *converted = nullptr;
    t_zam_err err = from ? charset_convert(from, text, len, gensym("utf-8"), &converted, nullptr) : -1;
    if (err != 0 || !converted) {
        // A converter that reports success but yields no buffer counts as error -1, so a return of
        // 0 means that a converted text was made.
        object_error(x, "error %ld converting text", static_cast<long>(err ? err : -1));
        return err ? err : -1;
    }
    // The buffer passes to the caller, who releases it with sysmem_freeptr. With a null out the
    // conversion serves as a trial and its result is dropped.
    if (out) *out = converted;
    else sysmem_freeptr(converted);
    return 0;
}

// Repairs text that was decoded as Mac Roman although its bytes were in another encoding: it goes
// back to those bytes and decodes them again. The Shift JIS bytes 0x83 0x41, misread as "ÉA",
// become the same two bytes again and then the one katakana letter they stand for.
t_atom_long fontinfo_reconvert(t_object *x, const char *text, t_atom_long len, t_atom_long encoding, char **out) {
    t_atom_long n = 0;
    char *bytes = charset_utf8tomacroman(text, len, &n);
    if (!bytes) return -1;
    // The Mac Roman bytes end in the converted terminator when len <= 0.
    if (len <= 0 && n > 0 && bytes[n - 1] == 0) n--;
    const t_atom_long r = fontinfo_convert(x, bytes, n, encoding, out);
    sysmem_freeptr(bytes);
    return r;
}

t_atom_long fontinfo_reconverthandle(t_object *x, char **h, t_atom_long encoding) {
    if (!h || !*h) return -1;
    char *out = nullptr;
    // The handle must hold text ending in a zero byte, since its length is taken with strlen.
    const t_atom_long r = fontinfo_reconvert(x, *h, static_cast<t_atom_long>(std::strlen(*h)), encoding, &out);
    if (r == 0 && out) {
        const size_t n = std::strlen(out) + 1;
        // The count n includes the terminator. *h is read afresh after the resize, because the
        // block behind a handle may move, and the copy is made just when the resize succeeded.
        if (sysmem_resizehandle(h, static_cast<t_ptr_size>(n)) == 0) std::memcpy(*h, out, n);
        sysmem_freeptr(out);
    }
    return r;
}

t_atom_long fontinfo_prefcheckencoding(void) {
    // The preference "checkencoding" ("Attempt Text Encoding Conversion",
    // category "Font") is on until the preferences say otherwise.
    return 1;
}

t_atom_long fontinfo_makefile(void) { return 0; }
t_atom_long fontinfo_makecode(void) { return 0; }

} // extern "C"
