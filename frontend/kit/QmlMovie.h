#pragma once
// The QML movie player: a movie is a Qt resource bundle (rcc's binary
// format) with main.qml at its top, played by Qt Quick behind the kit's
// movie interface. Each view has its own engine, window and root item, all on
// the UI thread, pumped by the frame loop; Qt's software scene graph renders
// the stage into an image that the backend's kit renderer draws. The movie
// calls the program through the context object ExternalInterface
// (`ExternalInterface.call(name, args...)`) and is called through functions
// of its root item and of the objects it hands over; the program creates
// model objects through the constructors of the root's `classes` map.
#include <QImage>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "JsonValue.h"
#include "frontend/kit/Movie.h"
#include "frontend/kit/RecordingMovieView.h"

class QQmlComponent;
class QQmlEngine;
class QQuickItem;
class QQuickRenderControl;
class QQuickWindow;

namespace ZORVA {

class MovieUrlGuard;
class QmlImageProvider;
class QmlMovieView;
class RefusingNetworkFactory;
struct QmlNode;

// A file in rcc's binary format ("qres" at its start).
bool IsResourceBundle(const std::string& path);

class QmlMovieDefinition : public MovieDefinition, public std::enable_shared_from_this<QmlMovieDefinition> {
public:
    // Registers the bundle's files; null with `error` set when it is not one.
    static std::shared_ptr<QmlMovieDefinition> Load(const std::string& path, const MovieLoader& loader,
                                                    unsigned loadFlags, std::string& error);
    ~QmlMovieDefinition() override;

    MovieInfo GetMovieInfo() const override { return info_; }
    const std::string& GetPath() const override { return path_; }
    std::unique_ptr<MovieView> CreateInstance() override;

    const MovieLoader& Loader() const { return *loader_; }
    // qrc:/<root>/main.qml
    QString MainUrl() const;

private:
    std::string path_;
    QString root_;  // the resource root the bundle is registered under
    MovieInfo info_;
    const MovieLoader* loader_ = nullptr;
    unsigned flags_ = 0;
};

// The movie's ExternalInterface.call lands here.
class QmlExternalBridge : public QObject {
    Q_OBJECT
public:
    explicit QmlExternalBridge(QmlMovieView* view) : view_(view) {}
    Q_INVOKABLE QJSValue dispatch(const QString& name, const QJSValue& args);

private:
    QmlMovieView* view_;
};

class QmlMovieView : public RecordingMovieView {
public:
    explicit QmlMovieView(std::shared_ptr<QmlMovieDefinition> definition);
    ~QmlMovieView() override;
    // False (with the reasons logged) when the movie did not start.
    bool Started() const { return root_ != nullptr; }

    MovieInfo GetMovieInfo() const override { return info_; }
    bool CreateObject(UiValue* out, const std::string& className, const UiValue* args, unsigned argCount) override;
    void CreateArray(UiValue* out) override;
    void CreateString(UiValue* out, const std::string& text) override;
    void AppendRecords(UiValue& collection, UiRecordBatch& batch, std::vector<int>& outcomes) override;
    // Not while a recorder listens: it wants a line per object and member.
    bool AppendsRecordsAtOnce() const override { return engine_ != nullptr && !recorder_; }
    bool Invoke(const std::string& name, UiValue* result, const UiValue* args, unsigned argCount) override;
    bool GetVariable(const std::string& name, UiValue* out) override;
    void Advance(float seconds) override;
    void SetViewport(int bufferWidth, int bufferHeight, int left, int top, int width, int height) override;
    void HandleEvent(const KitEvent& event) override;
    void Display() override;
    bool NeedsDisplay() const override { return root_ != nullptr && (dirty_ || frame_.isNull() || !displayed_); }
    void SetBackgroundAlpha(float alpha) override;
    float GetBackgroundAlpha() const override { return backgroundAlpha_; }

    bool InvokeNode(UiValue& target, const std::string& name, const UiValue* args, unsigned argCount,
                    UiValue* result) override;

    // The last rendered frame (premultiplied ARGB32), rendered now when the
    // scene changed; tests read pixels from it.
    const QImage& RenderFrame();
    // How many times the scene was rendered.
    uint64_t FramesRendered() const { return frameVersion_; }
    QQmlEngine* Engine() const { return engine_.get(); }
    // The engine's picture provider (tests).
    QmlImageProvider* Pictures() const { return pictures_; }
    QQuickItem* RootItem() const { return root_; }
    // How many calls the program made into the engine through the kit's
    // value interface: objects made, members read or written, elements
    // appended, functions invoked, calls of a batch of records (tests).
    uint64_t Crossings() const { return crossings_; }
    void CountCrossing() { ++crossings_; }

    // Values both ways; objects keep their identity (the node table).
    QJSValue ToJs(const UiValue& value, int depth = 0);
    UiValue FromJs(const QJSValue& value);
    // The movie calling the program (the bridge).
    QJSValue CallExternal(const QString& name, const QJSValue& args);
    // A member name as the engine's string (cached: a handful of names are
    // used over and over).
    const QString& MemberName(const std::string& name);
    // Takes an exception the last engine call left; logs it and gives true.
    bool CatchError(const std::string& during);

private:
    void Log(const std::string& text) const;
    UiValue NodeFor(const QJSValue& object, int kind, const std::string* className, double knownId = 0);
    void Render();
    void SendKey(const KitEvent& event);
    void SendMouse(const KitEvent& event);
    void ApplyViewport();
    // The constructor of a class the program names (the root's classes
    // map, or Object and Date); not callable when the movie has none.
    QJSValue ClassConstructor(const std::string& className);

    std::shared_ptr<QmlMovieDefinition> definition_;
    MovieInfo info_;
    std::unique_ptr<QQuickRenderControl> control_;
    std::unique_ptr<QQuickWindow> window_;
    // The engine's guards outlive it.
    std::unique_ptr<RefusingNetworkFactory> networkGuard_;
    std::unique_ptr<MovieUrlGuard> urlGuard_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQmlComponent> component_;
    std::unique_ptr<QmlExternalBridge> bridge_;
    QmlImageProvider* pictures_ = nullptr;  // the engine's
    QQuickItem* root_ = nullptr;
    QJSValue rootJs_;
    QJSValue helpers_;   // make, tag, id, call
    QJSValue make_, tag_, idOf_, appendRecords_;
    QJSValue classes_;   // the root's classes map (read once)
    bool classesRead_ = false;
    bool clockHeld_ = false;

    std::shared_ptr<UiOwnerLink> link_;
    std::unordered_map<double, std::weak_ptr<QmlNode>> nodes_;
    size_t nextSweep_ = 4096;
    double nextId_ = 1;
    std::unordered_map<std::string, QString> names_;

    float backgroundAlpha_ = 1.0f;
    int viewport_[4] = {0, 0, 0, 0};
    QImage frame_;
    uint64_t frameVersion_ = 0;
    bool dirty_ = true;
    bool displayed_ = false;  // the last rendered frame went to the kit renderer
    unsigned mouseButtons_ = 0;
    uint64_t crossings_ = 0;
};

}  // namespace ZORVA
