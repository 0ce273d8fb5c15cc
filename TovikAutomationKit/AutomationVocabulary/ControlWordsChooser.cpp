#include "TovikAutomationKit/AutomationVocabulary/ControlWordsChooser.hpp"

#include <algorithm>
#include <array>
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

// The words of a text, split wherever a scalar is neither a letter, a mark, a number nor an
// apostrophe.
std::vector<std::string> controlWordsOf(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = platform::text::detail::decodeScalar(text, at);
        const std::string_view bytes = text.substr(at, decoded.length);
        at += decoded.length;
        if (platform::text::isAlphanumeric(decoded.scalar) || controlWordsApostrophe(decoded.scalar)) {
            word += bytes;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

// Words after the asked ones that make the act more than was asked: it widens, forces or throws
// something away.
bool controlWordsWidenTheAct(std::string_view remainder) {
    static constexpr std::array<std::string_view, 16> kWidening = {
        "all",         "and",        "anyway",  "anyways", "force",  "forced", "forcibly", "immediately",
        "permanently", "everything", "without", "discard", "delete", "erase",  "revert",   "remove"};
    for (const std::string& word : controlWordsOf(ControlWordsChooser::meaningReading(remainder))) {
        if (std::find(kWidening.begin(), kWidening.end(), word) != kWidening.end())
            return true;
    }
    if (remainder.find('&') != std::string_view::npos)
        return true;
    // What a mark sets off may decline or discard as a title of its own does ("Close, Don't Save").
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
    static constexpr std::array<std::string_view, 6> kLeading = {"don't save", "dont save", "do not save",
                                                                 "discard",    "delete",    "revert"};
    const std::string read = meaningReading(title);
    return std::any_of(kLeading.begin(), kLeading.end(),
                       [&](std::string_view words) { return read.starts_with(words); }) ||
           read.find("without saving") != std::string::npos;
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
