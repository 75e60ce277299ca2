#include "workflow/GenerateValidation.h"
#include "workflow/GenerationPreviewing.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lumvar;

TEST(GenerateValidation, VerdictsAreEqualOnlyWithTheSameCaseAndPayload)
{
    const QString text = QStringLiteral("Waiting for models to load.");
    struct Row
    {
        GenerateValidation left;
        GenerateValidation right;
        bool equal;
    };
    const Row rows[] = {
        {GenerateValidation::ready(12, std::nullopt), GenerateValidation::ready(12, std::nullopt), true},
        {GenerateValidation::ready(12, std::nullopt), GenerateValidation::ready(12, QStringLiteral("45s")), false},
        {GenerateValidation::ready(12, QStringLiteral("45s")), GenerateValidation::ready(13, QStringLiteral("45s")), false},
        {GenerateValidation::blocked(GenerateBlock::hint(text)), GenerateValidation::blocked(GenerateBlock::hint(text)), true},
        {GenerateValidation::blocked(GenerateBlock::hint(text)), GenerateValidation::blocked(GenerateBlock::warning(text)), false},
        {GenerateValidation::blocked(GenerateBlock::hint(text)), GenerateValidation::blocked(GenerateBlock::hint(text + u'!')), false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(row.left == row.right, row.equal);
        EXPECT_EQ(row.right == row.left, row.equal);
    }
    EXPECT_EQ(GenerateValidation::blocked(GenerateBlock::warning(text)).block()->text(), text);
    EXPECT_TRUE(GenerateValidation::blocked(GenerateBlock::warning(text)).block()->isWarning());
    EXPECT_EQ(GenerateValidation::ready(3, std::nullopt).readyValue()->credits, 3);
    EXPECT_EQ(GenerateValidation::ready(3, std::nullopt).block(), std::nullopt);
}

TEST(GenerateValidation, ProgressAndResultFollowThePanelState)
{
    struct Row
    {
        GenerationState state;
        double progress;
        bool hasResult;
    };
    const Row rows[] = {
        {GenerationState::idle(), 0, false},
        {GenerationState::generating(0.42), 0.42, false},
        {GenerationState::failed(QStringLiteral("Video generation failed.")), 0, false},
        {GenerationState::result(), 1, true},
        {GenerationState::inserted(), 1, true},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(GenerationPreviewing::progressOf(row.state), row.progress);
        EXPECT_EQ(GenerationPreviewing::hasResultOf(row.state), row.hasResult);
    }
}
