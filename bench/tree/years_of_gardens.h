#pragma once

// A garden grown over years of daily talks, as a service that never prunes leaves it: about 4.3 nodes a
// conversation, topics under the trunk, insights under topics and under each other up to four deep, every
// title its own (mixed Chinese and Latin), conversations 8 h apart.

#include "library/garden.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wrenfal {

inline std::vector<TreeNode> yearsOfGarden(int conversations) {
    std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
    const auto next = [&seed](std::uint64_t below) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed % below;
    };
    std::vector<TreeNode> nodes;
    std::vector<std::size_t> topics;
    std::vector<int> depth;
    for (int c = 0; c < conversations; ++c) {
        const std::string conversation = "conv-" + std::to_string(c);
        // A new topic every fourth conversation or so; the rest grow on what is there.
        if (topics.empty() || next(4) == 0) {
            TreeNode topic;
            topic.id = "topic-" + std::to_string(nodes.size());
            topic.title = next(2) == 0 ? "主题 " + std::to_string(topics.size()) + " 的日常"
                                       : "Topic " + std::to_string(topics.size()) + " of the days";
            topic.parent = "root";
            topic.conversation = conversation;
            topic.topic = true;
            topics.push_back(nodes.size());
            depth.push_back(0);
            nodes.push_back(std::move(topic));
        }
        const int insights = 3 + static_cast<int>(next(3)) - (next(3) == 0 ? 1 : 0);
        for (int i = 0; i < insights; ++i) {
            std::size_t parent = topics[topics.size() - 1 - next(std::min<std::uint64_t>(topics.size(), 40))];
            if (next(3) == 0 && nodes.size() > 1) {
                const std::size_t candidate =
                    nodes.size() - 1 - next(std::min<std::size_t>(nodes.size() - 1, 30));
                if (depth[candidate] < 4) {
                    parent = candidate;
                }
            }
            TreeNode insight;
            insight.id = "node-" + std::to_string(nodes.size());
            const std::string n = std::to_string(nodes.size());
            insight.title = next(2) == 0 ? "第" + n + "次想到：早一点睡，少一点担心"
                                         : "Thought " + n + ": walk after lunch and write it down";
            insight.parent = nodes[parent].id;
            insight.conversation = conversation;
            depth.push_back(depth[parent] + 1);
            nodes.push_back(std::move(insight));
        }
    }
    return nodes;
}

} // namespace wrenfal
