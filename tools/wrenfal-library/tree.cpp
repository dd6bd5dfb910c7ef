// The tree's arithmetic apart from the screen: its layout and its growth schedule, measured with the
// app's own label font on Qt's offscreen platform.
#include "arguments.h"
#include "library/json_write.h"
#include "subcommand.h"
#include "tree/growth_schedule.h"
#include "tree/tree_layout.h"
#include "tree/view/label_measure.h"

#include <QByteArray>
#include <QGuiApplication>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>

namespace wrenfal::tool {
namespace {

// The options a tree subcommand takes, each given once as `--name value`.
Result<std::map<std::string, std::string>, ToolError>
parseOptions(const Subcommand& command, const std::vector<std::string>& args,
             std::initializer_list<std::string_view> known) {
    std::map<std::string, std::string> options;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (std::find(known.begin(), known.end(), args[i]) == known.end()) {
            return unexpectedArgument(command, args[i]);
        }
        if (i + 1 == args.size()) {
            return ToolError{args[i] + " needs a value"};
        }
        if (!options.emplace(args[i], args[i + 1]).second) {
            return ToolError{args[i] + " given twice"};
        }
    }
    return options;
}

Result<double, ToolError> sizeOption(const std::map<std::string, std::string>& options,
                                     const std::string& name) {
    const auto found = options.find(name);
    if (found == options.end()) {
        return ToolError{name + " is required"};
    }
    const std::string& text = found->second;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return ToolError{name + " needs a number of points, not \"" + text + "\""};
    }
    return value;
}

std::optional<std::string> optionalOption(const std::map<std::string, std::string>& options,
                                          const std::string& name) {
    const auto found = options.find(name);
    return found == options.end() ? std::nullopt : std::optional<std::string>(found->second);
}

// Chooses the offscreen platform unless one is chosen already; a base so it runs before the application.
struct OffscreenUnlessChosen {
    OffscreenUnlessChosen() {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
        }
    }
};

// Fonts need a GUI application; without a display the offscreen platform measures just the same.
class FontContext : OffscreenUnlessChosen {
    int argc_ = 1;
    char name_[16] = "wrenfal-library";
    char* argv_[2] = {name_, nullptr};
    QGuiApplication application_{argc_, argv_};
};

// JSON text written piece by piece; numbers in their shortest form that reads back exactly.
class JsonText {
public:
    JsonText& raw(std::string_view text) {
        text_.append(text);
        return *this;
    }
    JsonText& number(double value) {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        text_.append(buffer, result.ptr);
        return *this;
    }
    JsonText& boolean(bool value) { return raw(value ? "true" : "false"); }
    JsonText& string(const std::string& value) {
        return raw(json::compact(json::Object(value), json::Slashes::plain));
    }
    // `"key":`, after a comma unless it opens the object.
    JsonText& key(std::string_view name, bool first = false) {
        if (!first) {
            raw(",");
        }
        return raw("\"").raw(name).raw("\":");
    }
    JsonText& size(LabelSize box) { return raw("[").number(box.width).raw(",").number(box.height).raw("]"); }
    JsonText& times(const std::map<std::string, double, std::less<>>& map) {
        raw("{");
        for (const auto& [id, ms] : map) {
            if (&id != &map.begin()->first) {
                raw(",");
            }
            string(id).raw(":").number(ms);
        }
        return raw("}");
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

void writeLayout(JsonText& out, const TreeLayoutResult& layout) {
    out.raw("{").key("fit", true).number(layout.fit);
    out.key("viewWidth").number(layout.viewWidth).key("viewHeight").number(layout.viewHeight);
    out.key("compact").boolean(layout.compact).key("maxDepth").number(layout.maxDepth);
    out.key("stems").raw("[");
    for (const StemGeometry& stem : layout.stems) {
        out.raw(&stem == layout.stems.data() ? "{" : ",{").key("parentID", true).string(stem.parentID);
        out.key("x").number(stem.x).key("fromY").number(stem.fromY).key("toY").number(stem.toY);
        out.key("depthLevel").number(stem.depthLevel).raw("}");
    }
    out.raw("]").key("nodes").raw("[");
    for (const PlacedTreeNode& node : layout.nodes) {
        out.raw(&node == layout.nodes.data() ? "{" : ",{").key("id", true).string(node.node.id);
        out.key("centerX").number(node.centerX).key("top").number(node.top);
        out.key("width").number(node.width).key("height").number(node.height);
        out.key("parentX").number(node.parentX).key("forkY").number(node.forkY).key("tipY").number(node.tipY);
        out.key("direction").number(node.direction).key("depthLevel").number(node.depthLevel);
        out.key("hasSharedStem").boolean(node.hasSharedStem).key("isHighlighted").boolean(node.isHighlighted);
        out.key("isDimmed").boolean(node.isDimmed).raw("}");
    }
    out.raw("]").key("matchedHighlight").boolean(layout.matchedHighlight);
}

constexpr std::string_view rootParent = trunkID;

Outcome runLayout(const Invocation& invocation);
Outcome runGrowth(const Invocation& invocation);

} // namespace

const Subcommand layoutCommand{"layout", "--width W --height H [--parent ID] [--highlight CONVERSATION]",
                               "the thought tree's layout and label boxes for a surface", runLayout};
const Subcommand growthCommand{"growth", "--previous DIR --width W --height H",
                               "what grew since the library in DIR, and when it grows", runGrowth};

namespace {

Outcome runLayout(const Invocation& invocation) {
    auto options =
        parseOptions(layoutCommand, invocation.args, {"--width", "--height", "--parent", "--highlight"});
    if (!options) {
        return options.error();
    }
    const auto width = sizeOption(options.value(), "--width");
    const auto height = sizeOption(options.value(), "--height");
    if (!width || !height) {
        return width ? height.error() : width.error();
    }
    const std::string parent = optionalOption(options.value(), "--parent").value_or(std::string(rootParent));
    const std::optional<std::string> highlight = optionalOption(options.value(), "--highlight");

    const FontContext fonts;
    LabelMeasureCache cache(measureLabelText);
    const LabelTextMeasure measure = std::ref(cache);
    const TreeSnapshot snapshot = invocation.library.garden(false, false, false);
    JsonText out;
    writeLayout(out, ThoughtTreeLayout::compute(snapshot.nodes, width.value(), height.value(), parent,
                                                highlight, measure));
    out.key("labels").raw("{");
    // One entry per id; with a repeated id the first node's, as in the layout.
    std::unordered_set<std::string> listed;
    for (const TreeNode& node : snapshot.nodes) {
        if (node.isPruned() || !listed.insert(node.id).second) {
            continue;
        }
        out.raw(listed.size() == 1 ? "" : ",").string(node.id).raw(":{");
        out.key("normal", true).size(measureLabel(node, false, false, measure));
        out.key("compact").size(measureLabel(node, true, false, measure));
        out.key("narrow").size(measureLabel(node, true, true, measure)).raw("}");
    }
    invocation.out << out.raw("}}").text() << '\n';
    return Exit::success;
}

Outcome runGrowth(const Invocation& invocation) {
    auto options = parseOptions(growthCommand, invocation.args, {"--previous", "--width", "--height"});
    if (!options) {
        return options.error();
    }
    const auto width = sizeOption(options.value(), "--width");
    const auto height = sizeOption(options.value(), "--height");
    if (!width || !height) {
        return width ? height.error() : width.error();
    }
    const std::optional<std::string> previousFolder = optionalOption(options.value(), "--previous");
    if (!previousFolder) {
        return ToolError{"--previous is required"};
    }
    auto previous = openLibrary(std::filesystem::path(*previousFolder), nullptr, nullptr);
    if (!previous) {
        return previous.error();
    }

    const TreeSnapshot next = invocation.library.garden(false, false, false);
    const std::optional<TreeGrowth> growth =
        TreeGrowth::between(previous.value().garden(false, false, false), next, TreeGrowth::Clock::now());
    JsonText out;
    out.raw("{").key("growth", true);
    if (!growth) {
        invocation.out << out.raw("null").key("schedule").raw("null}").text() << '\n';
        return Exit::success;
    }
    out.raw("{").key("isWhole", true).boolean(growth->isWhole).key("calls").raw("[");
    for (const std::string& call : growth->calls) {
        out.raw(&call == growth->calls.data() ? "" : ",").string(call);
    }
    out.raw("]").key("nodes").raw("[");
    for (const std::string& id : growth->nodes) {
        out.raw(id == *growth->nodes.begin() ? "" : ",").string(id);
    }
    out.raw("]}");

    const FontContext fonts;
    const TreeLayoutResult layout =
        ThoughtTreeLayout::compute(next.nodes, width.value(), height.value(), std::string(rootParent),
                                   std::nullopt, LabelMeasureCache(measureLabelText));
    const TreeGrowthSchedule schedule(layout, *growth);
    out.key("schedule").raw("{").key("step", true).number(schedule.step);
    out.key("morphDelay").number(schedule.morphDelay);
    out.key("stems").times(schedule.stems).key("branches").times(schedule.branches);
    out.key("duration").number(schedule.duration).raw("}}");
    invocation.out << out.text() << '\n';
    return Exit::success;
}

} // namespace
} // namespace wrenfal::tool
