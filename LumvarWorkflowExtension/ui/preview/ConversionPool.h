#pragma once

class QThreadPool;

namespace lumvar {

/// The threads that turn the previews' frames into pictures. Owned by the application and
/// joined as it quits and as it goes, so no conversion outlives it.
class ConversionPool final
{
public:
    /// Made on first use. Call it from the GUI thread.
    [[nodiscard]] static QThreadPool &instance();

    ConversionPool() = delete;
};

} // namespace lumvar
