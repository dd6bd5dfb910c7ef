#pragma once

// The benchmarks' tree: 25 topics of 19 insights, some carrying insights of their own, titles mixed Chinese
// and Latin and each its own, as in a real garden (so a cold measurement cache measures every label).

#include "library/garden.h"

#include <string>
#include <vector>

namespace wrenfal {

inline std::vector<TreeNode> gardenOf500() {
    std::vector<TreeNode> nodes;
    for (int t = 0; t < 25; ++t) {
        TreeNode topic;
        topic.id = "t" + std::to_string(t);
        topic.title = t % 2 == 0 ? "主题 " + std::to_string(t) : "Topic " + std::to_string(t);
        topic.parent = "root";
        topic.topic = true;
        nodes.push_back(topic);
        for (int i = 0; i < 19; ++i) {
            TreeNode insight;
            insight.id = topic.id + "i" + std::to_string(i);
            const std::string n = std::to_string(t * 19 + i);
            insight.title =
                i % 2 == 0 ? "每天写下第" + n + "个小发现" : "Walk after lunch " + n + ", then write";
            insight.parent = i >= 12 ? topic.id + "i" + std::to_string(i - 12) : topic.id;
            insight.conversation = "c" + std::to_string(i % 7);
            nodes.push_back(insight);
        }
    }
    return nodes;
}

} // namespace wrenfal
