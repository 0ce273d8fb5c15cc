/*
 * Turns requirement text into a Requirement in two passes: tokenize splits the text into words and
 * quoted texts, then make walks the tokens clause by clause with one index. A failure in either
 * pass yields nothing, so a caller never gets a partly filled requirement.
 */
#include "Platform/Desktop/CodeRequirement.hpp"

#include <vector>

namespace platform::codesign {

namespace {

struct Token {
    std::string text;
    // Tells a quoted "and" from the bare word, since text holds neither the quotes nor the
    // escaping backslashes and would be equal for both.
    bool quoted = false;
    bool operator==(const Token&) const = default;
};

// Words are separated by blanks; a quoted text is one token. Nothing for an unterminated
// quote, an unknown escape or a quote inside a word.
std::optional<std::vector<Token>> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ') {
            ++i;
        } else if (c == '"') {
            Token token{{}, true};
            ++i;
            for (;;) {
                if (i >= text.size()) return std::nullopt;
                const char d = text[i++];
                if (d == '"') break;
                if (d == '\\') {
                    if (i >= text.size() || (text[i] != '\\' && text[i] != '"')) return std::nullopt;
                    token.text.push_back(text[i++]);
                } else {
                    token.text.push_back(d);
                }
            }
            // A closing quote must be followed by a blank or the end, so "a"and is refused rather
            // than read as two tokens.
            if (i < text.size() && text[i] != ' ') return std::nullopt;
            tokens.push_back(std::move(token));
        } else {
            Token token;
            while (i < text.size() && text[i] != ' ') {
                if (text[i] == '"' || text[i] == '\\') return std::nullopt;
                token.text.push_back(text[i++]);
            }
            tokens.push_back(std::move(token));
        }
    }
    return tokens;
}

// The bounds check lives here, so make can probe past the last token and simply get false.
bool isWord(const std::vector<Token>& tokens, std::size_t index, std::string_view word) {
    return index < tokens.size() && !tokens[index].quoted && tokens[index].text == word;
}

} // namespace

std::optional<Requirement> Requirement::make(std::string_view text) {
    const auto tokens = tokenize(text);
    if (!tokens || tokens->empty()) return std::nullopt;
    Requirement requirement;
    std::size_t i = 0;
    for (;;) {
        if (isWord(*tokens, i, "identifier") && i + 1 < tokens->size() && (*tokens)[i + 1].quoted) {
            // Presence marks a repeat, not content: after identifier "" a second identifier clause
            // is still refused.
            if (requirement.identifier_) return std::nullopt;
            requirement.identifier_ = (*tokens)[i + 1].text;
            i += 2;
        } else if (isWord(*tokens, i, "anchor") && isWord(*tokens, i + 1, "apple") &&
                   isWord(*tokens, i + 2, "generic")) {
            if (requirement.requiresAnchor_) return std::nullopt;
            requirement.requiresAnchor_ = true;
            i += 3;
        } else if (isWord(*tokens, i, "certificate") && isWord(*tokens, i + 1, "leaf[subject.OU]") &&
                   isWord(*tokens, i + 2, "=") && i + 3 < tokens->size() && (*tokens)[i + 3].quoted) {
            if (requirement.teamIdentifier_) return std::nullopt;
            requirement.teamIdentifier_ = (*tokens)[i + 3].text;
            i += 4;
        } else {
            return std::nullopt;
        }
        if (i == tokens->size()) return requirement;
        // For the text identifier "a" and, i is 2 of 3 tokens here, so the dangling word is
        // refused before the loop looks for another clause.
        if (!isWord(*tokens, i, "and") || i + 1 == tokens->size()) return std::nullopt;
        ++i;
    }
}

} // namespace platform::codesign
