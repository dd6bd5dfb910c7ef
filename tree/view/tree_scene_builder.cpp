/*
 * Passes requests to a single worker and scenes back through two one-element slots. build()
 * overwrites the waiting request and queues a job; the job empties that slot, builds, fills the
 * second slot and posts a call to the receiver, which empties it and runs the callback with the
 * serial. Jobs and posted calls can outnumber requests and scenes, so one that finds its slot
 * empty does nothing.
 */
#include "tree/view/tree_scene_builder.h"

#include <QMetaObject>
#include <optional>
#include <utility>

namespace wrenfal {

// With 5 asked for and 3 shown, 4 is taken although 5 is still due; a repeated 3 or a 6 that ask()
// has not handed out is refused.
bool TreeSceneHandOff::offer(std::uint64_t serial) {
    if (serial <= shown_ || serial > asked_) {
        return false;
    }
    shown_ = serial;
    return true;
}

TreeSceneBuilder::TreeSceneBuilder(QObject& receiver, OnBuilt onBuilt)
    : receiver_(&receiver)
    , onBuilt_(std::move(onBuilt))
    , shared_(std::make_shared<Shared>()) {
    // One thread: builds run one after another.
    worker_.setMaxThreadCount(1);
    worker_.setObjectName(QStringLiteral(WRENFAL_APP_ID ".tree"));
}

TreeSceneBuilder::~TreeSceneBuilder() {
    {
        const std::lock_guard lock(shared_->lock);
        shared_->next.reset();
    }
    worker_.clear();
    worker_.waitForDone();
}

void TreeSceneBuilder::build(std::uint64_t serial, TreeSceneRequest request) {
    {
        const std::lock_guard lock(shared_->lock);
        shared_->next.emplace(serial, std::move(request));
    }
    // The job and the call it posts each hold the shared state and a copy of the callback, since
    // that call may run after the builder is destroyed.
    worker_.start(
        [shared = shared_, receiver = receiver_, onBuilt = onBuilt_] { work(shared, receiver, onBuilt); });
}

void TreeSceneBuilder::work(const std::shared_ptr<Shared>& shared, QObject* receiver,
                            const OnBuilt& onBuilt) {
    std::optional<std::pair<std::uint64_t, TreeSceneRequest>> next;
    {
        const std::lock_guard lock(shared->lock);
        next = std::exchange(shared->next, std::nullopt);
    }
    // An earlier job took this request with its own: this one was overtaken before it began.
    if (!next) {
        return;
    }
    const auto& [serial, request] = *next;
    std::shared_ptr<const TreeScene> scene;
    {
        // Guards the two caches only. The slot lock stays free during the build, so build() does
        // not wait for a scene in progress.
        const std::lock_guard lock(shared->building);
        scene = std::make_shared<const TreeScene>(
            TreeScene::make({request.nodes, request.parentID, request.highlightedConversation, request.size,
                             request.growth.get()},
                            std::ref(shared->measure), shared->texts));
        shared->measure.keepAtMost(keptLabelSizes);
    }
    {
        const std::lock_guard lock(shared->lock);
        shared->built = Built{serial, std::move(scene)};
    }
    // The receiver outlives the worker's jobs; Qt drops the call if it goes before the call runs.
    QMetaObject::invokeMethod(
        receiver,
        [shared, onBuilt] {
            std::optional<Built> built;
            {
                const std::lock_guard lock(shared->lock);
                built = std::exchange(shared->built, std::nullopt);
            }
            if (built) {
                onBuilt(built->serial, std::move(built->scene));
            }
        },
        Qt::QueuedConnection);
}

} // namespace wrenfal
