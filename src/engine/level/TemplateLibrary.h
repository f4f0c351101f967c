#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Ref.h"
#include "engine/core/Scene.h"
#include "engine/level/JsonSource.h"

namespace th {

// The templates a scene has loaded from files: for each name, the JSON that builds it and the
// template root built from it. Instances placed by level data are built from that JSON again, so
// an instance is exactly what its template describes. Emptied when the scene is cleared (the
// template roots go with it); the loader is its only writer.
class TemplateLibrary final : public SceneSystem {
public:
    static constexpr SystemSlot kSlot = SystemSlot::Count;

    struct Definition {
        std::shared_ptr<const JsonSource> file;
        std::string pointer;                    // JSON pointer of the template's root entity
        const nlohmann::json* entity = nullptr;  // inside file->doc
        Ref<Entity> root;                       // the template root built from it
    };

    const Definition* Find(std::string_view name) const;
    Definition* Find(std::string_view name);
    std::vector<std::string> Names() const;
    bool HasFile(const std::string& path) const { return files_.count(path) != 0; }

    void Add(std::string name, Definition definition) { definitions_[std::move(name)] = std::move(definition); }
    void AddFile(const std::string& path, std::shared_ptr<const JsonSource> file) { files_[path] = std::move(file); }
    void Remove(std::string_view name);
    void RemoveFile(const std::string& path) { files_.erase(path); }

    void Run(Scene&, float) override {}
    void OnSceneCleared(Scene&) override {
        definitions_.clear();
        files_.clear();
    }

private:
    std::map<std::string, Definition, std::less<>> definitions_;
    std::map<std::string, std::shared_ptr<const JsonSource>> files_;
};

}  // namespace th
