// The interface folder's modules include one another one way only. A module is a header and the
// sources that implement it (X.h, X.cpp, X_Part.cpp); module A uses module B when any of its files
// includes "interface/B.h". A loop (the controller including the storyboard that includes the
// controller) fails with the loop named.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using Graph = std::map<std::string, std::set<std::string>>;

// The module a file belongs to: its name, cut at its last "_" until a header of that name exists.
std::string moduleOf(const fs::path& file, const fs::path& folder)
{
    std::string name = file.stem().string();
    while (!fs::exists(folder / (name + ".h")))
    {
        const std::size_t cut = name.rfind('_');
        if (cut == std::string::npos)
            break;
        name.resize(cut);
    }
    return name;
}

// The header of the folder a line includes ("#include "<folder>/<name>.h""): its name, else "".
std::string includedName(const std::string& line, const std::string& folderName)
{
    const std::string opening = "#include \"" + folderName + "/";
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, opening.size(), opening) != 0)
        return {};
    const std::size_t nameStart = start + opening.size();
    const std::size_t close = line.find(".h\"", nameStart);
    if (close == std::string::npos || line.find('/', nameStart) < close)
        return {};
    return line.substr(nameStart, close - nameStart);
}

// Which modules of the source folder each of its modules includes.
Graph includeGraph(const std::string& folderName)
{
    const fs::path folder = fs::path(YOX_SOURCE_DIR) / folderName;
    Graph graph;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    {
        const fs::path& file = entry.path();
        if (file.extension() != ".h" && file.extension() != ".cpp")
            continue;
        const std::string from = moduleOf(file, folder);
        std::set<std::string>& uses = graph[from];
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line))
            if (const std::string used = includedName(line, folderName); !used.empty() && used != from)
                uses.insert(used);
    }
    return graph;
}

// The first loop found, as "A -> B -> A"; empty when there is none.
std::string findLoop(const Graph& graph)
{
    enum class Mark
    {
        unseen,
        onPath,
        done
    };
    std::map<std::string, Mark> marks;
    std::vector<std::string> path;
    const std::function<std::string(const std::string&)> visit = [&](const std::string& node) -> std::string
    {
        marks[node] = Mark::onPath;
        path.push_back(node);
        if (const auto found = graph.find(node); found != graph.end())
        {
            for (const std::string& next : found->second)
            {
                if (marks[next] == Mark::onPath)
                {
                    std::string loop;
                    for (auto step = std::find(path.begin(), path.end(), next); step != path.end(); ++step)
                        loop += *step + " -> ";
                    return loop + next;
                }
                if (marks[next] == Mark::unseen)
                    if (std::string loop = visit(next); !loop.empty())
                        return loop;
            }
        }
        marks[node] = Mark::done;
        path.pop_back();
        return {};
    };
    for (const auto& [node, uses] : graph)
        if (marks[node] == Mark::unseen)
            if (std::string loop = visit(node); !loop.empty())
                return loop;
    return {};
}

TEST(IncludeGraph, ALoopIsFoundAndNamed)
{
    EXPECT_EQ(findLoop({{"A", {"B"}}, {"B", {"C"}}, {"C", {}}}), "");
    EXPECT_EQ(findLoop({{"A", {"B"}}, {"B", {"C"}}, {"C", {"B"}}}), "B -> C -> B");
    EXPECT_EQ(findLoop({{"Controller", {"Storyboard"}}, {"Storyboard", {"Controller"}}}),
              "Controller -> Storyboard -> Controller");
}

TEST(IncludeGraph, TheInterfaceModulesIncludeOneAnotherWithoutALoop)
{
    const Graph graph = includeGraph("interface");
    // The walk saw the folder: the controller's parts are one module, which uses the storyboard.
    ASSERT_TRUE(graph.contains("AudioUnitViewController"));
    EXPECT_FALSE(graph.contains("AudioUnitViewController_Diagnostics"));
    EXPECT_TRUE(graph.at("AudioUnitViewController").contains("PluginStoryboard"));
    EXPECT_EQ(findLoop(graph), "");
}

} // namespace
