/*
 * Measures how deep a text nests with a plain counter before the JSON library sees it, and turns
 * each way a read can fail into its own JsonFileRead value. Writing goes the other way: the whole
 * text is built in memory first, then WriteFileAtomic gets it.
 */
#include "app/util/JsonFile.h"

#include <sys/stat.h>

#include "app/util/SafeFile.h"

bool JsonNestingWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so the quote in \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With maxDepth 2, "[[[" is refused at its third bracket, where depth becomes 3.
            if (++depth > maxDepth) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

nlohmann::json ParseJsonText(std::string_view text, bool* tooDeep, int maxDepth) {
    const bool deep = !JsonNestingWithin(text, maxDepth);
    if (tooDeep) *tooDeep = deep;
    if (deep) return nlohmann::json(nlohmann::json::value_t::discarded);
    try {
        return nlohmann::json::parse(text, nullptr, false);
    } catch (...) {
        // Only allocation can throw here.
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
}

JsonFileRead ReadJsonFile(const std::string& path, std::size_t maxBytes, nlohmann::json& document,
                          std::string* bytes) {
    // Reset first, so the early returns below leave null and not the caller's old document.
    document = nlohmann::json();
    std::string text;
    bool cut = false;
    if (!ReadRegularFile(path, maxBytes, text, &cut)) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return JsonFileRead::Missing;
        return JsonFileRead::NotUsable;
    }
    if (cut) return JsonFileRead::NotUsable;
    bool deep = false;
    document = ParseJsonText(text, &deep);
    if (bytes) *bytes = std::move(text);
    // Asked before is_discarded, because a document nested too deep is discarded as well and would
    // be reported as NotJson.
    if (deep) return JsonFileRead::TooDeep;
    return document.is_discarded() ? JsonFileRead::NotJson : JsonFileRead::Parsed;
}

bool WriteJsonFileAtomic(const std::string& target, const nlohmann::json& document,
                         unsigned permissions) {
    std::string text;
    try {
        // Serialise first: a document that cannot be written as strict UTF-8
        // fails before anything touches the disk.
        text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
        text += '\n';
    } catch (...) {
        return false;
    }
    return WriteFileAtomic(target, text, permissions);
}
