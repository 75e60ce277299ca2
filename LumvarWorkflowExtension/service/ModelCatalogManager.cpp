#include "service/ModelCatalogManager.h"

#include "async/Error.h"
#include "async/Spawn.h"
#include "log/Log.h"
#include "service/APIClient.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QPointer>

#include <exception>

namespace lumvar {

/// One running load that several callers wait for.
class ModelCatalogManager::Load : public QObject
{
    Q_OBJECT
public:
    bool finished = false;

    void finish()
    {
        finished = true;
        Q_EMIT ended();
    }

Q_SIGNALS:
    void ended();
};

ModelCatalogManager::ModelCatalogManager(APIClient &apiClient, QObject *parent)
    : QObject(parent)
    , m_apiClient(apiClient)
{
}

ModelCatalogManager::~ModelCatalogManager() = default;

ModelCatalogManager &ModelCatalogManager::shared()
{
    static auto *instance = new ModelCatalogManager(APIClient::shared(), QCoreApplication::instance());
    return *instance;
}

QCoro::Task<void> ModelCatalogManager::loadIfNeeded()
{
    if (!m_models.empty())
        co_return;
    co_await load();
}

QCoro::Task<void> ModelCatalogManager::load()
{
    std::shared_ptr<Load> running = m_inFlight;
    if (!running) {
        running = std::make_shared<Load>();
        m_inFlight = running;
        // Detached from the caller: a caller that goes away does not cancel the shared request.
        // The load itself is the context, so the task runs (and finishes the load) even when the
        // manager is gone before it starts.
        spawn(
            running.get(), [self = QPointer<ModelCatalogManager>(this), running] { return runLoad(self, running); },
            "model catalog load");
    }
    if (!running->finished)
        co_await qCoro(running.get(), &Load::ended);
}

QCoro::Task<void> ModelCatalogManager::runLoad(QPointer<ModelCatalogManager> self, std::shared_ptr<Load> load)
{
    std::exception_ptr escaped;
    try {
        if (self)
            co_await self->fetch();
    } catch (...) {
        // Something past the request threw (an observer of the change, say); the joiners must
        // still be released, and the failure still reported by the task around us.
        escaped = std::current_exception();
    }
    if (self && self->m_inFlight == load)
        self->m_inFlight.reset();
    load->finish();
    if (escaped) {
        if (self)
            self->setLoading(false);
        std::rethrow_exception(escaped);
    }
}

QCoro::Task<void> ModelCatalogManager::fetch()
{
    QPointer<ModelCatalogManager> self(this);
    setLoading(true);
    std::optional<VideoModelCatalog> catalog;
    QString failure;
    bool cancelled = false;
    try {
        // Named locals: g++ 12 mishandles temporaries inside a co_await expression.
        QString path = QStringLiteral("/api/ai/models");
        QString method = QStringLiteral("GET");
        APIResponse<VideoModelCatalog> response =
            co_await m_apiClient.request<APIResponse<VideoModelCatalog>>(std::move(path), std::move(method));
        catalog = std::move(response.data);
    } catch (const Cancelled &) {
        cancelled = true;
    } catch (const std::exception &error) {
        failure = errorDescription(error);
    }
    if (!self)
        co_return;
    if (catalog) {
        m_models = std::move(catalog->models);
        Q_EMIT modelsChanged();
    } else if (!cancelled) {
        log::line("Lumvar: 加载模型目录失败 · %@", {failure});
    }
    setLoading(false);
}

std::vector<VideoModel> ModelCatalogManager::configuredModels(const QStringList &ids) const
{
    auto find = [this](const QString &id) -> const VideoModel * {
        for (const VideoModel &model : m_models) {
            if (model.id == id)
                return &model;
        }
        return nullptr;
    };
    QStringList missing;
    std::vector<VideoModel> result;
    for (const QString &id : ids) {
        if (const VideoModel *model = find(id))
            result.push_back(*model);
        else
            missing.append(id);
    }
    if (!missing.isEmpty())
        log::line("Lumvar: 目录缺少已配置的模型 · %@", {missing.join(QStringLiteral(", "))});
    return result;
}

void ModelCatalogManager::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

} // namespace lumvar

#include "ModelCatalogManager.moc"
