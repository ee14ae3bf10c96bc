#include "app/util/JsonFile.h"

#include "app/util/SafeFile.h"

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
