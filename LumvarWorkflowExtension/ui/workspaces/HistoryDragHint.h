#pragma once

#include "ui/look/PictureCache.h"

#include <QWidget>

namespace lumvar {

/// The pill over a history card's result: "Drag result back to your timeline" with a hand
/// symbol, on a dark capsule.
class HistoryDragHint final : public QWidget
{
    Q_OBJECT

public:
    explicit HistoryDragHint(QWidget *parent = nullptr);

    [[nodiscard]] QString text() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void draw(QPainter &painter) const;

    PictureCache m_picture;
};

} // namespace lumvar
