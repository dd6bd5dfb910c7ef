#pragma once

// Builds the tree's scenes on a worker thread of its own, so that a large tree is never laid out and set
// on the main thread. Each request has a serial; a build whose request was overtaken before it began is
// skipped, and a finished scene is handed over whole, as an immutable shared value, on the receiver's
// thread. The hand-off keeps the view on its newest scene: an older scene never replaces a newer one.

#include "tree/view/label_measure.h"
#include "tree/view/tree_scene.h"

#include <QObject>
#include <QSizeF>
#include <QThreadPool>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wrenfal {

// What a scene is made of, shared with the worker without copying the nodes.
struct TreeSceneRequest {
    std::shared_ptr<const std::vector<TreeNode>> nodes;
    std::string parentID;
    std::optional<std::string> highlightedConversation;
    QSizeF size;
    std::shared_ptr<const TreeGrowth> growth; // null: none
};

// Which scene is shown: serials are handed out in order, and a scene is taken only when it is newer than
// the one shown.
class TreeSceneHandOff {
public:
    std::uint64_t ask() { return ++asked_; }
    // Whether the scene of `serial` replaces the one shown (and is then the one shown).
    bool offer(std::uint64_t serial);
    // The newest scene asked for is the one shown.
    bool isCurrent() const { return shown_ == asked_; }
    std::uint64_t shown() const { return shown_; }

private:
    std::uint64_t asked_ = 0;
    std::uint64_t shown_ = 0;
};

class TreeSceneBuilder {
public:
    // Label sizes kept between builds: a tree of about a thousand conversations is measured once, a
    // larger one again each build rather than held while idle.
    static constexpr std::size_t keptLabelSizes = 10'000;

    using OnBuilt = std::function<void(std::uint64_t serial, std::shared_ptr<const TreeScene> scene)>;

    // `onBuilt` runs on `receiver`'s thread, and never once the receiver is gone. The receiver outlives
    // the builder (it owns it), so the worker may post to it until the builder's end.
    TreeSceneBuilder(QObject& receiver, OnBuilt onBuilt);
    // Skips the builds not begun; waits for the one running, if any.
    ~TreeSceneBuilder();
    TreeSceneBuilder(const TreeSceneBuilder&) = delete;
    TreeSceneBuilder& operator=(const TreeSceneBuilder&) = delete;

    // Builds the scene of `serial` on the worker, unless a later request overtakes it before it begins.
    void build(std::uint64_t serial, TreeSceneRequest request);

private:
    struct Built {
        std::uint64_t serial = 0;
        std::shared_ptr<const TreeScene> scene;
    };
    // What the main thread and the worker share, each part under its lock: the request not yet begun
    // (only the latest is kept), the scene finished and not yet handed over, and the caches of the build
    // running. Requests and scenes pass through here, not only through Qt's queues, so the hand-over is
    // ordered by locks of our own.
    struct Shared {
        std::mutex lock;
        std::optional<std::pair<std::uint64_t, TreeSceneRequest>> next;
        std::optional<Built> built;
        std::mutex building;
        LabelMeasureCache measure{LabelTextMeasurer{}};
        LabelTextCache texts;
    };
    static void work(const std::shared_ptr<Shared>& shared, QObject* receiver, const OnBuilt& onBuilt);

    QObject* receiver_;
    OnBuilt onBuilt_;
    std::shared_ptr<Shared> shared_;
    QThreadPool worker_;
};

} // namespace wrenfal
