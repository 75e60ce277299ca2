#pragma once

#include "ui/preview/IdlePreview.h"

namespace lumvar {

/// The idle layout with a warning symbol in yellow and the failure message.
class FailedPreview final : public IdlePreview
{
    Q_OBJECT

public:
    explicit FailedPreview(const QString &message, QWidget *parent = nullptr);
};

} // namespace lumvar
