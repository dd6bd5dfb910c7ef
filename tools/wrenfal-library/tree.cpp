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
    // Names sit at even positions and values at odd ones, so a value is never checked as a name.
    // With "--width 800 --height", the name at 2 has nothing after it and is reported.
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (std::find(known.begin(), known.end(), args[i]) == known.end()) {
            return unexpectedArgument(command, args[i]);
        }
        if (i + 1 == args.size()) {
            return ToolError{args[i] + " needs a value"};
        }
        // `emplace` keeps the first value and returns false for a name already there, which is how
        // a repeat shows.
        if (!options.emplace(args[i], args[i + 1]).second) {
            return ToolError{args[i] + " given twice"};
        }
    }
    return options;
}

// A required option read as a finite number. Zero and negative numbers pass, as only the form is
// checked here.
Result<double, ToolError> sizeOption(const std::map<std::string, std::string>& options,
                                     const std::string& name) {
    const auto found = options.find(name);
    if (found == options.end()) {
        return ToolError{name + " is required"};
    }
    const std::string& text = found->second;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // `from_chars` stops at the first character that does not fit, so "800px" parses as 800 with
    // `end` at the "p" and is refused by the second test. It also accepts "inf" and "nan", which
    // the last test refuses.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return ToolError{name + " needs a number of points, not \"" + text + "\""};
    }
    return value;
}

// Nothing when the option was not given; an empty value that was given comes back as an empty
// string.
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
    // The application keeps using `argc_` and `argv_` by reference, so they are members declared
    // before it: built earlier and destroyed later. Moving them below it would break this.
    int argc_ = 1;
    // Fifteen characters and the closing zero fill the array exactly; a longer name needs a larger
    // one.
    char name_[16] = "wrenfal-library";
    // Ends with a null pointer as the arguments of `main` do, and `argc_` does not count it.
    char* argv_[2] = {name_, nullptr};
    QGuiApplication application_{argc_, argv_};
};

// The writer appends to `out`, which has to outlive it; the callers print the text once the
// outermost object is closed.
json::Writer writer(std::string& out) {
    return json::Writer(out, json::Slashes::plain);
}

void writeSize(json::Writer& out, LabelSize box) {
    out.beginArray().number(box.width).number(box.height).endArray();
}

// Ids come out in the map's sorted order, not in the order in which they grow.
void writeTimes(json::Writer& out, const std::map<std::string, double, std::less<>>& times) {
    out.beginObject();
    for (const auto& [id, ms] : times)
        out.key(id).number(ms);
    out.endObject();
}

// The layout's keys, leaving its object open for more.
void writeLayout(json::Writer& out, const TreeLayoutResult& layout) {
    // The caller has to close this object; `runLayout` adds its labels first.
    out.beginObject().key("fit").number(layout.fit);
    out.key("viewWidth").number(layout.viewWidth).key("viewHeight").number(layout.viewHeight);
    out.key("compact").boolean(layout.compact).key("maxDepth").number(layout.maxDepth);
    out.key("stems").beginArray();
    for (const StemGeometry& stem : layout.stems) {
        out.beginObject().key("parentID").string(stem.parentID);
        out.key("x").number(stem.x).key("fromY").number(stem.fromY).key("toY").number(stem.toY);
        out.key("depthLevel").number(stem.depthLevel).endObject();
    }
    out.endArray().key("nodes").beginArray();
    for (const PlacedTreeNode& node : layout.nodes) {
        out.beginObject().key("id").string(node.node->id);
        out.key("centerX").number(node.centerX).key("top").number(node.top);
        out.key("width").number(node.width).key("height").number(node.height);
        out.key("parentX").number(node.parentX).key("forkY").number(node.forkY).key("tipY").number(node.tipY);
        out.key("direction").number(node.direction).key("depthLevel").number(node.depthLevel);
        out.key("hasSharedStem").boolean(node.hasSharedStem).key("isHighlighted").boolean(node.isHighlighted);
        out.key("isDimmed").boolean(node.isDimmed).endObject();
    }
    out.endArray().key("matchedHighlight").boolean(layout.matchedHighlight);
}

// The parent to lay out from when none is named, and the one growth is laid out from.
constexpr std::string_view rootParent = trunkID;

// Declared ahead because each command constant needs its function's address, while each function
// names its constant when it parses options and reports errors.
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
        // Both sizes are parsed before either is reported. The width's error goes first; if the
        // width is good, the height must be the one that failed.
        return width ? height.error() : width.error();
    }
    const std::string parent = optionalOption(options.value(), "--parent").value_or(std::string(rootParent));
    const std::optional<std::string> highlight = optionalOption(options.value(), "--highlight");

    // Has to exist before the first label is measured and stay until the last, so it is a local of
    // the whole function.
    const FontContext fonts;
    LabelMeasureCache cache(measureLabelText);
    // Passed by reference so that the layout and the label boxes below fill and use the same
    // cache; a copy would measure the texts again.
    const LabelTextMeasure measure = std::ref(cache);
    const TreeSnapshot snapshot = invocation.library.garden(false, false, false);
    std::string text;
    auto out = writer(text);
    // The layout is a temporary that lives until this call returns, which is long enough to write
    // it.
    writeLayout(out, ThoughtTreeLayout::compute(snapshot.nodes.shared(), width.value(), height.value(),
                                                parent, highlight, measure));
    out.key("labels").beginObject();
    // One entry per id; with a repeated id the first node's, as in the layout.
    std::unordered_set<std::string> listed;
    for (const TreeNode& node : snapshot.nodes) {
        // Pruning is tested first, so a pruned node does not claim its id: a later unpruned node
        // with the same id is still listed.
        if (node.isPruned() || !listed.insert(node.id).second) {
            continue;
        }
        out.key(node.id).beginObject().key("normal");
        // All three boxes are written for each listed node, whichever form the layout settled on.
        // The two flags go from neither, to compact alone, to compact and narrow together.
        writeSize(out, measureLabel(node, false, false, measure));
        out.key("compact");
        writeSize(out, measureLabel(node, true, false, measure));
        out.key("narrow");
        writeSize(out, measureLabel(node, true, true, measure));
        out.endObject();
    }
    // The first call closes the labels, the second the object that `writeLayout` left open.
    out.endObject().endObject();
    invocation.out << text << '\n';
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
    // Opened only after the options have passed; an error from opening it is returned as this
    // command's own.
    auto previous = openLibrary(std::filesystem::path(*previousFolder), nullptr, nullptr);
    if (!previous) {
        return previous.error();
    }

    // Both libraries are read with the same three flags, so these add no difference between the
    // two snapshots.
    const TreeSnapshot next = invocation.library.garden(false, false, false);
    const std::optional<TreeGrowth> growth =
        TreeGrowth::between(previous.value().garden(false, false, false), next, TreeGrowth::Clock::now());
    std::string text;
    auto out = writer(text);
    out.beginObject().key("growth");
    // No growth is a success, not an error: both keys are written as null, and the function
    // returns before any font or application is set up.
    if (!growth) {
        out.null().key("schedule").null().endObject();
        invocation.out << text << '\n';
        return Exit::success;
    }
    out.beginObject().key("isWhole").boolean(growth->isWhole).key("calls").beginArray();
    for (const std::string& call : growth->calls) {
        out.string(call);
    }
    out.endArray().key("nodes").beginArray();
    for (const std::string& id : *growth->nodes) {
        out.string(id);
    }
    out.endArray().endObject();

    // Needed only from here on, since comparing the snapshots measures no text.
    const FontContext fonts;
    // The new tree is laid out, from the root and without a highlight, because the schedule is
    // worked out on the tree as it is after growing. The cache is handed over as a temporary, as
    // nothing else here measures labels.
    const TreeLayoutResult layout = ThoughtTreeLayout::compute(
        next.nodes.shared(), width.value(), height.value(), std::string(rootParent), std::nullopt,
        LabelMeasureCache(measureLabelText));
    const TreeGrowthSchedule schedule(layout, *growth);
    out.key("schedule").beginObject().key("step").number(schedule.step);
    out.key("morphDelay").number(schedule.morphDelay).key("stems");
    writeTimes(out, schedule.stems);
    out.key("branches");
    writeTimes(out, schedule.branches);
    // Closes the schedule, then the outer object that also holds the growth.
    out.key("duration").number(schedule.duration).endObject().endObject();
    invocation.out << text << '\n';
    return Exit::success;
}

} // namespace
} // namespace wrenfal::tool
