#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

namespace lumvar {

/// The 92 by 54 tile at the start of a source-clip row: a black rounded box that can show the
/// clip's thumbnail (filling it, cropped) or a film symbol, under a play symbol.
class ClipTile final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize size{92, 54};

    explicit ClipTile(QWidget *parent = nullptr);

    /// Draws the thumbnail (or the film symbol without one) and the play symbol over it. A tile
    /// without clip symbols is the bare black box.
    void setShowsClip(bool showsClip);
    void setThumbnail(const std::optional<QImage> &thumbnail);
    [[nodiscard]] bool hasThumbnail() const { return m_thumbnail.has_value(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_showsClip = false;
    std::optional<QImage> m_thumbnail;
};

} // namespace lumvar
