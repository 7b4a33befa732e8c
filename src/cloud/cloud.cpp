// Store paths, snapshots and references: the parts of platform/cloud.hpp
// that every backend shares.
#include "platform/cloud.hpp"

namespace asterism::cloud {

namespace {

const nlohmann::json& nullJson() {
    static const nlohmann::json null;
    return null;
}

}  // namespace

std::optional<std::string> keysFault(const Keys& keys) {
    if (keys.size() > kMaxPathKeys) return "\"" + pathText(keys) + "\" has more than " + std::to_string(kMaxPathKeys) + " keys";
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (auto f = keyFault(keys[i])) return "key " + std::to_string(i + 1) + " of \"" + pathText(keys) + "\": " + *f;
    return std::nullopt;
}

std::optional<std::string> parsePath(std::string_view path, Keys& keys) {
    keys.clear();
    if (path.empty()) return std::nullopt;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view key = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (auto fault = keyFault(key)) {
            const std::size_t position = keys.size() + 1;
            keys.clear();
            return "key " + std::to_string(position) + " of \"" + std::string(path) + "\": " + *fault;
        }
        keys.emplace_back(key);
        if (keys.size() > kMaxPathKeys) {
            keys.clear();
            return "\"" + std::string(path) + "\" has more than " + std::to_string(kMaxPathKeys) + " keys";
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::nullopt;
}

std::string pathText(const Keys& keys) {
    std::string out;
    for (const std::string& k : keys) {
        if (!out.empty()) out += '/';
        out += k;
    }
    return out;
}

// ---- Snapshot ----

Snapshot::Snapshot(std::string key, nlohmann::json value) {
    auto data = std::make_shared<Data>(Data{std::move(key), std::move(value)});
    node_ = &data->value;
    key_ = data->key;
    data_ = std::move(data);
}

Snapshot Snapshot::child(std::string_view path) const {
    Snapshot out;
    out.data_ = data_;
    const nlohmann::json* node = node_;
    std::string_view key;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (node && node->is_object()) {
            auto it = node->find(part);
            if (it != node->end()) {
                node = &*it;
                key = it.key();
            } else {
                node = nullptr;
            }
        } else {
            node = nullptr;
        }
        if (!node) break;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    out.node_ = node;
    // An absent child keeps no key: nothing stores it.
    out.key_ = node ? key : std::string_view();
    return out;
}

const nlohmann::json& Snapshot::exportValue() const { return node_ ? *node_ : nullJson(); }

std::string Snapshot::text() const {
    if (!node_ || node_->is_null()) return {};
    if (node_->is_string()) return node_->get<std::string>();
    return node_->dump();
}

// ---- Reference ----

Reference Reference::child(std::string_view path) const {
    if (!db_) return {};
    Keys keys = keys_;
    // Split without checking: a bad key is reported when the reference is used.
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        keys.emplace_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return Reference(db_, std::move(keys));
}

Subscription Reference::addValueListener(World& world, ValueHandler handler) const {
    if (!db_) return {};
    return db_->follow(world, keys_, std::move(handler));
}

void Reference::setValueAsync(std::string value) const {
    if (!db_) return;
    // Nobody waits for the outcome: the handle may go at once.
    (void)db_->write(keys_, std::move(value), nullptr, {});
}

Subscription Reference::setValueAsync(std::string value, World& world, WriteHandler done) const {
    if (!db_) return {};
    return db_->write(keys_, std::move(value), &world, std::move(done));
}

}  // namespace asterism::cloud
