// Makes the algorithm object for a type id and owns everything it made.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace otf {

// The type id that names no algorithm: a filter starts with it until it is
// given a real one.
inline constexpr std::uint8_t kNoStrategy = 0;

// `Strategy` is the base of one algorithm family (CompressStrategy,
// EncryptStrategy); each family defines `make` for its ids (compress.cpp,
// encrypt.cpp). Only id 1 names an algorithm today.
template <typename Strategy>
class StrategyFactory {
  public:
    StrategyFactory() = default;
    StrategyFactory(const StrategyFactory&) = delete;
    StrategyFactory& operator=(const StrategyFactory&) = delete;
    ~StrategyFactory() = default;  // deletes every owned strategy

    // Records `typeId` and returns a new strategy for it, or nullptr for an
    // unknown id (the owned list is then unchanged).
    Strategy* create(std::uint8_t typeId) { return adopt(typeId, make(typeId)); }

    // As `create`, with the strategy the family made itself (another of its
    // constructors); nullptr for none.
    Strategy* adopt(std::uint8_t typeId, std::unique_ptr<Strategy> made) {
        this->typeId = typeId;
        current = nullptr;
        if (!made) {
            return nullptr;
        }
        owned_.push_back(std::move(made));
        current = owned_.back().get();
        return current;
    }

    std::uint8_t typeId = 0;
    Strategy* current = nullptr;

  private:
    static std::unique_ptr<Strategy> make(std::uint8_t typeId);

    std::vector<std::unique_ptr<Strategy>> owned_;
};

}  // namespace otf
