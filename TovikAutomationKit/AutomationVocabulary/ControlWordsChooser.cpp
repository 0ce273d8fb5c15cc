#include "TovikAutomationKit/AutomationVocabulary/ControlWordsChooser.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Text/Unicode.hpp"
#include "Platform/Core/Text/Utf8Scalars.hpp"

namespace tovik::automation {

namespace {

void controlWordsEraseAll(std::string& text, std::string_view what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

void controlWordsReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

bool controlWordsApostrophe(char32_t scalar) {
    return scalar == U'\'' || scalar == 0x2019 || scalar == 0x2018;
}

bool controlWordsJoiningHyphen(char32_t scalar) {
    return scalar == U'-' || scalar == 0x2010 || scalar == 0x2011;
}

// Whether a text, as the meanings read it, holds a phrase as whole words: bounded on each side by
// the text's ends or by anything but a letter, a number or an apostrophe.
bool controlWordsHoldsPhrase(std::string_view read, std::string_view phrase) {
    for (auto at = read.find(phrase); at != std::string_view::npos; at = read.find(phrase, at + 1)) {
        const bool opens = at == 0 || [&] {
            std::size_t before = at - 1;
            while (before > 0 && (static_cast<unsigned char>(read[before]) & 0xC0) == 0x80)
                --before;
            const char32_t scalar = platform::text::detail::decodeScalar(read, before).scalar;
            return !platform::text::isAlphanumeric(scalar) && !controlWordsApostrophe(scalar);
        }();
        if (opens && ControlWordsChooser::beginsWithWords(read.substr(at), phrase))
            return true;
    }
    return false;
}

// Words after the asked ones that make the act more than was asked: it widens, forces or throws
// something away, in each language whose cancel the library reads. Scripts written without blanks
// between words are read by what the text holds; a conjunction of one Latin letter ("a", "e",
// "i", "y") is left out, being a state ("Save (a copy)") as often as a joint.
bool controlWordsWidenTheAct(std::string_view remainder) {
    static constexpr std::string_view kWidening[] = {
        // English
        "all", "and", "anyway", "anyways", "force", "forced", "forcibly", "immediately", "permanently",
        "everything", "without", "discard", "delete", "erase", "revert", "remove", "trash",
        // German
        "alle", "alles", "und", "trotzdem", "erzwingen", "sofort", "endgültig", "dauerhaft", "ohne",
        "verwerfen", "löschen", "entfernen", "papierkorb",
        // French
        "tout", "tous", "toutes", "forcer", "immédiatement", "définitivement", "sans", "supprimer", "effacer",
        "rejeter", "corbeille", "quand même",
        // Spanish, Portuguese, Catalan
        "todo", "todos", "forzar", "inmediatamente", "definitivamente", "permanentemente", "sin", "descartar",
        "eliminar", "borrar", "revertir", "papelera", "tudo", "forçar", "imediatamente", "sem", "apagar",
        "excluir", "reverter", "lixo", "lixeira", "tots", "força", "immediatament", "permanentment", "sense",
        "elimina", "esborra", "descarta", "paperera",
        // Italian
        "tutto", "tutti", "forza", "forzare", "immediatamente", "senza", "scarta", "cancella", "ripristina",
        "cestino",
        // Dutch
        "forceer", "geforceerd", "onmiddellijk", "definitief", "zonder", "verwijder", "verwijderen", "wis",
        "prullenmand",
        // Swedish, Norwegian, Danish
        "alla", "allt", "och", "tvinga", "omedelbart", "permanent", "utan", "radera", "förkasta",
        "papperskorgen", "og", "tving", "umiddelbart", "uten", "slett", "forkast", "papirkurven", "straks",
        "uden", "slet", "kassér", "kasser", "papirkurv",
        // Finnish
        "kaikki", "pakota", "heti", "pysyvästi", "ilman", "poista", "hylkää", "roskakoriin",
        // Russian, Ukrainian
        "все", "всё", "и", "принудительно", "немедленно", "навсегда", "без", "удалить", "стереть",
        "отказаться", "корзину", "усі", "та", "примусово", "негайно", "назавжди", "видалити", "стерти",
        "відкинути", "кошик",
        // Polish, Czech, Slovak, Croatian
        "wszystko", "wszystkie", "wymuś", "natychmiast", "trwale", "usuń", "wymaż", "odrzuć", "kosza", "vše",
        "všechny", "vynutit", "okamžitě", "trvale", "smazat", "odstranit", "zahodit", "koše", "všetko",
        "všetky", "vynútiť", "okamžite", "natrvalo", "vymazať", "odstrániť", "zahodiť", "kôša", "sve",
        "prisilno", "odmah", "trajno", "obriši", "izbriši", "odbaci", "smeće",
        // Turkish
        "tümü", "hepsi", "ve", "zorla", "hemen", "kalıcı", "kalıcı olarak", "sil", "olmadan", "çöp",
        // Greek
        "όλα", "και", "αναγκαστικά", "αμέσως", "οριστικά", "χωρίς", "διαγραφή", "απόρριψη", "κάδο",
        // Hungarian, Romanian
        "összes", "és", "kényszerítve", "azonnal", "véglegesen", "nélkül", "törlés", "töröl", "elvetés",
        "kukába", "toate", "și", "forțat", "imediat", "fără", "șterge", "renunță", "coș",
        // Vietnamese
        "tất cả", "và", "buộc", "ngay", "vĩnh viễn", "xóa", "loại bỏ", "thùng rác"};
    // Scripts without blanks between words, and those that join a conjunction to the next word.
    static constexpr std::string_view kWideningHeld[] = {
        // Japanese
        "すべて", "全て", "強制", "すぐに", "完全に", "保存しない", "削除", "破棄", "消去", "ゴミ箱",
        // Chinese
        "全部", "所有", "强制", "立即", "永久", "不存储", "不保存", "不儲存", "删除", "刪除", "丢弃", "丟棄",
        "放弃", "放棄", "废纸篓", "垃圾桶",
        // Korean
        "모두", "강제", "즉시", "영구", "저장 안 함", "저장하지", "삭제", "폐기", "휴지통",
        // Thai
        "ทั้งหมด", "และ", "บังคับ", "ทันที", "ถาวร", "ไม่บันทึก", "โดยไม่", "ลบ", "ละทิ้ง",
        // Hebrew, Arabic
        "הכל", "ללא", "בלי", "מחק", "מחיקה", "לצמיתות", "الكل", "دون", "بدون", "حذف"};
    const std::string read = ControlWordsChooser::meaningReading(remainder);
    if (std::any_of(std::begin(kWidening), std::end(kWidening),
                    [&](std::string_view words) { return controlWordsHoldsPhrase(read, words); }) ||
        std::any_of(std::begin(kWideningHeld), std::end(kWideningHeld),
                    [&](std::string_view words) { return read.find(words) != std::string::npos; }))
        return true;
    if (remainder.find('&') != std::string_view::npos)
        return true;
    // What a mark sets off may decline or discard as a title of its own does ("Close, Don't Save",
    // "Schließen, nicht sichern").
    std::size_t words = 0;
    while (words < remainder.size()) {
        const auto decoded = platform::text::detail::decodeScalar(remainder, words);
        if (platform::text::isAlphanumeric(decoded.scalar))
            break;
        words += decoded.length;
    }
    return ControlWordsChooser::discardsWork(remainder.substr(words));
}

// The marks that set a control's state off from its name ("Battery, 80%", "Wi-Fi: On",
// "Sound (Muted)"). A full stop is none: it joins a name's parts ("com.example.notes.helper",
// "Report.pdf").
bool controlWordsSetsOff(char32_t scalar) {
    static constexpr std::array<char32_t, 15> kMarks = {U',',   U';',   U':',   U'(',   U'[',
                                                        U'!',   U'?',   0x2026, 0x00B7, 0x2022,
                                                        0xFF0C, 0xFF1B, 0xFF1A, 0xFF08, 0x3001};
    return std::find(kMarks.begin(), kMarks.end(), scalar) != kMarks.end();
}

// A dash neither joins nor sets off by itself: what comes after it does ("Clock – 10:42" states
// the time, "Visual Studio – Code" is another name).
bool controlWordsDash(char32_t scalar) {
    return scalar == U'-' || (scalar >= 0x2010 && scalar <= 0x2015) || scalar == 0x2212;
}

// Whether what follows the asked words runs on into a longer name: a word, or a sign that joins
// one ("+", "/"), comes next, rather than nothing, a number or a mark that sets a state off. The
// longer name is another control, which may say more or the opposite in words no list knows
// ("Cancel Subscription", "Fermer sans enregistrer", "Abbrechen und löschen", "Delete Forever",
// "Safari Technology Preview").
bool controlWordsRunOn(std::string_view wanted, std::string_view remainder) {
    // Asked words that end with a separator ("Wi-Fi:") have set off what follows themselves.
    char32_t last = 0;
    for (std::size_t at = 0; at < wanted.size();) {
        const auto decoded = platform::text::detail::decodeScalar(wanted, at);
        last = decoded.scalar;
        at += decoded.length;
    }
    if (last == U',' || last == U';' || last == U':' || last == 0xFF0C || last == 0xFF1B || last == 0xFF1A)
        return false;
    for (std::size_t at = 0; at < remainder.size();) {
        const auto decoded = platform::text::detail::decodeScalar(remainder, at);
        at += decoded.length;
        if (platform::text::isWhitespaceOrNewline(decoded.scalar) ||
            platform::text::isControlCharacter(decoded.scalar) || controlWordsDash(decoded.scalar))
            continue;
        return !platform::text::isNumber(decoded.scalar) && !controlWordsSetsOff(decoded.scalar);
    }
    return false;
}

// Whether a title reads as one of the words: it is the word, or begins with it as whole words and
// goes on in words that neither throw work away nor widen the act ("Save As…", "Sichern unter…";
// never "Save and Delete Original", nor "Gem ikke", which declines the save).
template <std::size_t N>
bool controlWordsReadsAsOneOf(std::string_view title, const std::string_view (&words)[N]) {
    static const ControlWordsChooser speaking(
        {[](std::string_view text) { return ControlWordsChooser::meaningReading(text); }},
        [](std::string_view text) { return ControlWordsChooser::meaningReading(text); },
        ControlWordsChooser::Continuation::wordsToo);
    return std::any_of(std::begin(words), std::end(words),
                       [&](std::string_view word) { return speaking.names(word, title); });
}

template <std::size_t N>
bool controlWordsReadAsOneOf(std::string_view title, const std::array<std::string_view, N>& words) {
    const std::string read = platform::text::canonicalForm(ControlWordsChooser::meaningReading(title));
    return !read.empty() && std::any_of(words.begin(), words.end(), [&](std::string_view word) {
        return platform::text::canonicallyEquals(read, word);
    });
}

} // namespace

std::optional<std::size_t> ControlWordsChooser::Choice::chosen(bool firstEqualWins) const {
    if (matches.size() == 1 || (!matches.empty() && firstEqualWins && kind == Kind::equal))
        return matches.front();
    return std::nullopt;
}

ControlWordsChooser::ControlWordsChooser(std::vector<Reading> equalities, std::optional<Reading> containment,
                                         Continuation continuation)
    : equalities_(std::move(equalities)), containment_(std::move(containment)), continuation_(continuation) {}

std::optional<ControlWordsChooser::Choice>
ControlWordsChooser::choose(std::string_view asked,
                            const std::vector<std::vector<std::string>>& controls) const {
    for (std::size_t reading = 0; reading < equalities_.size(); ++reading) {
        const Reading& read = equalities_[reading];
        const std::string wanted = platform::text::canonicalForm(read(asked));
        if (wanted.empty())
            continue;
        std::vector<std::size_t> matches;
        for (std::size_t position = 0; position < controls.size(); ++position) {
            const auto& texts = controls[position];
            if (std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
                    return platform::text::canonicalForm(read(text)) == wanted;
                }))
                matches.push_back(position);
        }
        if (!matches.empty())
            return Choice{Kind::equal, reading, std::move(matches)};
    }
    if (!containment_)
        return std::nullopt;
    const std::string wanted = platform::text::canonicalForm((*containment_)(asked));
    if (wanted.empty())
        return std::nullopt;
    // Every control whose text begins with the asked words holds it, and two holders are no
    // choice; the one holder is chosen only when none of its texts means more than was asked:
    // none runs on into a longer name, and none widens the act in what it sets off. A holder that
    // throws work away means more, unless the asked words do too.
    const bool askedDiscards = discardsWork(asked);
    std::vector<std::size_t> holders;
    bool meansMore = false;
    for (std::size_t position = 0; position < controls.size(); ++position) {
        bool holding = false;
        for (const std::string& text : controls[position]) {
            const std::string read = platform::text::canonicalForm((*containment_)(text));
            if (!beginsWithWords(read, wanted))
                continue;
            holding = true;
            const std::string_view remainder = std::string_view(read).substr(wanted.size());
            meansMore = meansMore || (!askedDiscards && discardsWork(text)) ||
                        (continuation_ == Continuation::stateOnly && controlWordsRunOn(wanted, remainder)) ||
                        controlWordsWidenTheAct(remainder);
        }
        if (holding)
            holders.push_back(position);
    }
    if (holders.empty() || (holders.size() == 1 && meansMore))
        return std::nullopt;
    return Choice{Kind::beginsWithWords, equalities_.size(), std::move(holders)};
}

bool ControlWordsChooser::names(std::string_view asked, std::string_view text) const {
    return choose(asked, {{std::string(text)}}).has_value();
}

bool ControlWordsChooser::beginsWithWords(std::string_view text, std::string_view asked) {
    if (asked.empty() || !text.starts_with(asked))
        return false;
    if (text.size() == asked.size())
        return true;
    const char32_t next = platform::text::detail::decodeScalar(text, asked.size()).scalar;
    return !platform::text::isAlphanumeric(next) && !controlWordsApostrophe(next) &&
           !controlWordsJoiningHyphen(next);
}

std::string ControlWordsChooser::meaningReading(std::string_view title) {
    std::string text = platform::text::trimmingWhitespacesAndNewlines(title);
    controlWordsEraseAll(text, "\u2026");
    controlWordsEraseAll(text, "...");
    controlWordsReplaceAll(text, "\u2019", "'");
    controlWordsReplaceAll(text, "\u2018", "'");
    const std::string lowered =
        platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(text));
    std::string collapsed;
    bool blank = false;
    for (std::size_t at = 0; at < lowered.size();) {
        const auto decoded = platform::text::detail::decodeScalar(lowered, at);
        const std::string_view bytes = std::string_view(lowered).substr(at, decoded.length);
        at += decoded.length;
        if (platform::text::isWhitespaceOrNewline(decoded.scalar)) {
            blank = true;
            continue;
        }
        if (blank && !collapsed.empty())
            collapsed += ' ';
        blank = false;
        collapsed += bytes;
    }
    return collapsed;
}

bool ControlWordsChooser::discardsWork(std::string_view title) {
    // The words that open a title declining a save, discarding, deleting, erasing, reverting or
    // moving to the trash, in each language whose cancel the library reads.
    static constexpr std::string_view kLeading[] = {
        // English
        "don't save", "dont save", "do not save", "discard", "delete", "revert", "erase", "move to trash",
        // German
        "nicht sichern", "nicht speichern", "verwerfen", "löschen", "in den papierkorb", "zurücksetzen",
        // French
        "ne pas enregistrer", "supprimer", "effacer", "rejeter", "revenir", "placer dans la corbeille",
        // Spanish, Portuguese, Catalan
        "no guardar", "descartar", "eliminar", "borrar", "revertir", "trasladar a la papelera", "não salvar",
        "não guardar", "apagar", "excluir", "reverter", "mover para o lixo", "no desis", "no desar",
        "elimina", "esborra", "descarta", "trasllada a la paperera",
        // Italian
        "non salvare", "scarta", "cancella", "ripristina", "sposta nel cestino",
        // Dutch
        "niet bewaren", "niet opslaan", "verwijder", "verwijderen", "wis", "gooi weg", "negeer",
        // Swedish, Norwegian, Danish
        "spara inte", "radera", "förkasta", "återgå", "flytta till papperskorgen", "ikke arkiver",
        "ikke lagre", "slett", "forkast", "flytt til papirkurven", "arkiver ikke", "gem ikke", "slet",
        "kassér", "kasser", "flyt til papirkurv",
        // Finnish
        "älä tallenna", "poista", "hylkää", "siirrä roskakoriin",
        // Russian, Ukrainian
        "не сохранять", "удалить", "стереть", "отказаться", "переместить в корзину", "не зберігати",
        "видалити", "стерти", "відкинути", "перемістити в кошик",
        // Polish, Czech, Slovak, Croatian
        "nie zachowuj", "nie zapisuj", "usuń", "wymaż", "odrzuć", "przenieś do kosza", "neukládat",
        "neuložit", "smazat", "odstranit", "zahodit", "vymazat", "přesunout do koše", "neukladať", "neuložiť",
        "vymazať", "odstrániť", "zahodiť", "presunúť do koša", "ne spremaj", "obriši", "izbriši", "odbaci",
        "premjesti u smeće",
        // Turkish, Greek
        "kaydetme", "sil", "çöp sepetine taşı", "μην αποθηκεύσεις", "να μην αποθηκευτεί", "διαγραφή",
        "απόρριψη", "μετακίνηση στον κάδο",
        // Hebrew, Arabic
        "אל תשמור", "מחק", "מחיקה", "השלך", "העבר לפח", "لا تحفظ", "عدم الحفظ", "حذف", "تجاهل",
        // Hungarian, Romanian
        "ne mentse", "ne mentsen", "nincs mentés", "törlés", "töröl", "elvetés", "nu salva", "nu salvați",
        "șterge", "renunță", "mută în coș",
        // Vietnamese
        "không lưu", "xóa", "loại bỏ", "chuyển vào thùng rác"};
    // The same, in scripts written without blanks between words.
    static constexpr std::string_view kLeadingHeld[] = {
        "保存しない", "削除", "破棄",       "消去",          "ゴミ箱に入れる", "不存储", "不保存",
        "不儲存",     "删除", "刪除",       "丢弃",          "丟棄",           "放弃",   "放棄",
        "移到废纸篓", "抹掉", "저장 안 함", "저장하지 않음", "삭제",           "폐기",   "휴지통으로 이동",
        "ไม่บันทึก",     "ลบ",   "ละทิ้ง",       "ย้ายไปที่ถังขยะ",   "ย้ายไปถังขยะ"};
    // Words that decline the save wherever they stand ("Close Without Saving").
    static constexpr std::string_view kAnywhere[] = {
        "without saving",   "ohne sichern",    "ohne speichern",     "ohne zu sichern", "ohne zu speichern",
        "sans enregistrer", "sin guardar",     "sem salvar",         "sem guardar",     "sense desar",
        "senza salvare",    "zonder bewaren",  "zonder op te slaan", "utan att spara",  "uten å lagre",
        "uten å arkivere",  "uden at gemme",   "uden at arkivere",   "tallentamatta",   "без сохранения",
        "без збереження",   "bez zapisywania", "bez zachowywania",   "bez uložení",     "bez uloženia",
        "bez spremanja",    "kaydetmeden",     "χωρίς αποθήκευση",   "ללא שמירה",       "mentés nélkül"};
    static constexpr std::string_view kAnywhereHeld[] = {"دون حفظ", "بدون حفظ", "fără salvare",
                                                         "fără a salva", "โดยไม่บันทึก"};
    const std::string read = meaningReading(title);
    return std::any_of(std::begin(kLeading), std::end(kLeading),
                       [&](std::string_view words) { return beginsWithWords(read, words); }) ||
           std::any_of(std::begin(kLeadingHeld), std::end(kLeadingHeld),
                       [&](std::string_view words) { return read.starts_with(words); }) ||
           std::any_of(std::begin(kAnywhere), std::end(kAnywhere),
                       [&](std::string_view words) { return controlWordsHoldsPhrase(read, words); }) ||
           std::any_of(std::begin(kAnywhereHeld), std::end(kAnywhereHeld),
                       [&](std::string_view words) { return read.find(words) != std::string::npos; });
}

bool ControlWordsChooser::meansSave(std::string_view title) {
    // The platform's own word for save in the languages whose cancel the library reads.
    static constexpr std::string_view kSave[] = {
        "save",   "sichern",  "speichern", "enregistrer", "guardar",    "salvar",     "salva",    "desa",
        "bewaar", "bewaren",  "opslaan",   "spara",       "arkiver",    "lagre",      "gem",      "tallenna",
        "保存",   "存储",     "儲存",      "저장",        "сохранить",  "зберегти",   "zachowaj", "zapisz",
        "uložit", "uložiť",   "spremi",    "kaydet",      "αποθήκευση", "שמור",       "שמירה",    "حفظ",
        "mentés", "salvează", "salvare",   "lưu",         "บันทึก",       "sauvegarder"};
    return controlWordsReadsAsOneOf(title, kSave);
}

bool ControlWordsChooser::meansExport(std::string_view title) {
    static constexpr std::string_view kExport[] = {
        "export",         "exportieren", "exporter",     "exportar",  "esporta",   "exporta",
        "exporteren",     "exporteer",   "exportera",    "eksporter", "eksportér", "vie",
        "書き出す",       "書き出し",    "导出",         "匯出",      "輸出",      "내보내기",
        "экспортировать", "экспорт",     "експортувати", "експорт",   "eksportuj", "exportovat",
        "exportovať",     "izvezi",      "dışa aktar",   "εξαγωγή",   "ייצא",      "ייצוא",
        "تصدير",          "exportálás",  "exportă",      "xuất",      "ส่งออก",     "exportar como"};
    return controlWordsReadsAsOneOf(title, kExport);
}

bool ControlWordsChooser::meansCancel(std::string_view title) {
    // The platform's own word for cancel in the languages it ships; a title in none of them is
    // not read as cancel, whatever marks its button carries.
    static constexpr std::array<std::string_view, 33> kCancel = {
        "cancel",   "abbrechen", "annuler",  "cancelar", "annulla",   "annuleer",   "annuleren",
        "avbryt",   "annuller",  "annullér", "kumoa",    "peruuta",   "キャンセル", "取消",
        "취소",     "отменить",  "отмена",   "anuluj",   "zrušit",    "zrušiť",     "vazgeç",
        "iptal",    "ακύρωση",   "ביטול",    "إلغاء",    "скасувати", "mégse",      "mégsem",
        "anulează", "cancel·la", "odustani", "hủy",      "ยกเลิก"};
    return controlWordsReadAsOneOf(title, kCancel);
}

bool ControlWordsChooser::acknowledges(std::string_view title) {
    static constexpr std::array<std::string_view, 22> kAcknowledging = {
        "ok",     "okay",  "close",   "dismiss", "schließen", "fermer", "cerrar", "chiudi",
        "fechar", "sluit", "sluiten", "stäng",   "luk",       "lukk",   "sulje",  "閉じる",
        "关闭",   "關閉",  "닫기",    "закрыть", "zamknij",   "zavřít"};
    return controlWordsReadAsOneOf(title, kAcknowledging);
}

} // namespace tovik::automation
