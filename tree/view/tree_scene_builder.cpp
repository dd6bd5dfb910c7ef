#include "tree/view/tree_scene_builder.h"

#include <QMetaObject>
#include <limits>
#include <utility>

namespace wrenfal {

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
    , workshop_(std::make_shared<Workshop>())
    , latest_(std::make_shared<std::atomic<std::uint64_t>>(0)) {
    // One thread: builds run one after another, and the caches are only ever the worker's.
    worker_.setMaxThreadCount(1);
    worker_.setObjectName(QStringLiteral("org.wrenfal.Wrenfal.tree"));
}

TreeSceneBuilder::~TreeSceneBuilder() {
    latest_->store(std::numeric_limits<std::uint64_t>::max());
    worker_.clear();
    worker_.waitForDone();
}

void TreeSceneBuilder::build(std::uint64_t serial, TreeSceneRequest request) {
    latest_->store(serial);
    worker_.start([serial, request = std::move(request), workshop = workshop_, latest = latest_,
                   receiver = receiver_, onBuilt = onBuilt_] {
        if (latest->load() != serial) {
            return;
        }
        auto scene = std::make_shared<const TreeScene>(
            TreeScene::make({*request.nodes, request.parentID, request.highlightedConversation, request.size,
                             request.growth.get()},
                            std::ref(workshop->measure), workshop->texts));
        QMetaObject::invokeMethod(
            receiver, [onBuilt, serial, scene = std::move(scene)]() mutable { onBuilt(serial, scene); },
            Qt::QueuedConnection);
    });
}

} // namespace wrenfal
