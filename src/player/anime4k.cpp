/*
 * Turns a preset into an ordered list of shader files, makes sure those files exist on disk and
 * appends them one by one to mpv's shader list. A call to apply runs applyChain, which clears the
 * old list, checks the video output, waits for the extraction and then sends the commands. The
 * extraction record and the folder path are shared by all players through file-level variables.
 * Nothing locks them, so every call has to come from the same thread.
 */
#include "player/anime4k.h"

#include "core/app_diagnostics_logger.h"
#include "core/coalescing_file_writer.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "core/private_folder.h"
#include "player/mpv_player.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <coroutine>
#include <exception>
#include <memory>

namespace tavimo {

namespace {

// Every asset, in the order the extraction copies them.
const QStringList shaderNames = {
    u"Clamp_Highlights"_qs,        u"Restore_CNN_M"_qs,       u"Restore_CNN_M_2"_qs, u"Restore_CNN_Soft_M"_qs,
    u"Restore_CNN_Soft_M_2"_qs,    u"Upscale_CNN_x2_M"_qs,    u"Upscale_CNN_x2_M_2"_qs,
    u"Upscale_Denoise_CNN_x2_M"_qs, u"AutoDownscalePre_x2"_qs, u"AutoDownscalePre_x4"_qs,
};

// List order is the order in which shaders are appended to mpv. Each name must also stand in
// shaderNames, or its file is never extracted. The presets are variations of one another: B is A
// with Restore_CNN_Soft_M in second place, and AA is A with Restore_CNN_M_2 added after the first
// upscale.
QStringList chain(Anime4kPreset preset)
{
    switch (preset) {
    case Anime4kPreset::Off:
        return {};
    case Anime4kPreset::A:
        return {u"Clamp_Highlights"_qs, u"Restore_CNN_M"_qs, u"Upscale_CNN_x2_M"_qs, u"AutoDownscalePre_x2"_qs,
                u"AutoDownscalePre_x4"_qs, u"Upscale_CNN_x2_M_2"_qs};
    case Anime4kPreset::B:
        return {u"Clamp_Highlights"_qs, u"Restore_CNN_Soft_M"_qs, u"Upscale_CNN_x2_M"_qs, u"AutoDownscalePre_x2"_qs,
                u"AutoDownscalePre_x4"_qs, u"Upscale_CNN_x2_M_2"_qs};
    case Anime4kPreset::C:
        return {u"Clamp_Highlights"_qs, u"Upscale_Denoise_CNN_x2_M"_qs, u"AutoDownscalePre_x2"_qs,
                u"AutoDownscalePre_x4"_qs, u"Upscale_CNN_x2_M_2"_qs};
    case Anime4kPreset::AA:
        return {u"Clamp_Highlights"_qs,    u"Restore_CNN_M"_qs,       u"Upscale_CNN_x2_M"_qs, u"Restore_CNN_M_2"_qs,
                u"AutoDownscalePre_x2"_qs, u"AutoDownscalePre_x4"_qs, u"Upscale_CNN_x2_M_2"_qs};
    case Anime4kPreset::BB:
        return {u"Clamp_Highlights"_qs,      u"Restore_CNN_Soft_M"_qs,  u"Upscale_CNN_x2_M"_qs,
                u"Restore_CNN_Soft_M_2"_qs,  u"AutoDownscalePre_x2"_qs, u"AutoDownscalePre_x4"_qs,
                u"Upscale_CNN_x2_M_2"_qs};
    case Anime4kPreset::CA:
        return {u"Clamp_Highlights"_qs,    u"Upscale_Denoise_CNN_x2_M"_qs, u"AutoDownscalePre_x2"_qs,
                u"AutoDownscalePre_x4"_qs, u"Restore_CNN_M"_qs,            u"Upscale_CNN_x2_M_2"_qs};
    }
    // Reached only by a value outside the cases above; it then yields no shaders, as Off does.
    return {};
}

// Builds both the asset name and the extracted name, so the two match: Clamp_Highlights becomes
// Anime4K_Clamp_Highlights.glsl.
QString fileName(const QString &shortName)
{
    return u"Anime4K_" + shortName + u".glsl";
}

// The one extraction of the process run, shared by every caller that comes while it runs.
struct Extraction
{
    // Set after failure as well as success; error tells the two apart.
    bool finished = false;
    std::exception_ptr error;
    // Coroutines suspended in ExtractionAwaiter. Each handle is resumed once, by ensureExtracted.
    QList<std::coroutine_handle<>> waiters;
};
// Null before the first extraction and after a failed one. After a success it stays set, which is
// what keeps later calls from copying again.
std::shared_ptr<Extraction> extracting;
// Filled once the folder has been made, and then reused for the rest of the process run.
std::optional<QString> extractDirPath;

// Suspends a caller until the running extraction ends. It holds its own reference, so the record
// survives the reset that follows a failure.
struct ExtractionAwaiter
{
    std::shared_ptr<Extraction> extraction;
    bool await_ready() const noexcept { return extraction->finished; }
    void await_suspend(std::coroutine_handle<> h) { extraction->waiters.append(h); }
    void await_resume() const
    {
        // Each waiter gets the same exception as the caller that did the copying.
        if (extraction->error)
            std::rethrow_exception(extraction->error);
    }
};

// ensureExtracted accepts any target that is not empty, so a half-written file would be kept for
// good; the write therefore goes through writeAtomically.
void copyAsset(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw AppError(u"Anime4K shader asset missing: " + QFileInfo(source).fileName());
    QString reason;
    if (!CoalescingFileWriter::writeAtomically(target, in.readAll(), &reason))
        throw AppError(u"Anime4K shader could not be written: " + target + u" (" + reason + u")");
}

} // namespace

QString Anime4k::assetDirectory()
{
    const QString fromEnv = qEnvironmentVariable("TAVIMO_SHADER_DIR");
    // A value of only blanks counts as unset; any other value is returned untrimmed.
    if (!fromEnv.trimmed().isEmpty())
        return fromEnv;
    return QCoreApplication::applicationDirPath() + u"/assets/shaders/anime4k";
}

QString Anime4k::extractDirectory()
{
    // Per user: libmpv runs these files as shader code, so nobody else may place them.
    return PrivateFolder::pathFor(QStringLiteral("anime4k"));
}

QStringList Anime4k::shaderFiles(Anime4kPreset preset)
{
    QStringList out;
    for (const QString &name : chain(preset))
        out.append(fileName(name));
    return out;
}

QCoro::Task<> Anime4k::clear(MpvPlayer *player)
{
    // libmpv's change-list takes a value argument for every operation, also for "clr".
    player->commandOrThrow({u"change-list"_qs, u"glsl-shaders"_qs, u"clr"_qs, QString()});
    // Makes this function a coroutine, so a rejected command reaches the caller when the task is
    // awaited.
    co_return;
}

QCoro::Task<> Anime4k::apply(MpvPlayer *player, Anime4kPreset preset)
{
    // Every page shows one message for a failed preset; why it failed (a full disk, a rejected
    // shader) is kept here, the one way a preset is applied.
    try {
        co_await applyChain(player, preset);
    } catch (...) {
        AppDiagnosticsLogger::instance().error(u"anime4k", u"Anime4K shaders not applied", failureText(),
                                               {{u"preset"_qs, toId(preset)}});
        throw;
    }
}

QCoro::Task<> Anime4k::applyChain(MpvPlayer *player, Anime4kPreset preset)
{
    // Clearing comes first because the chain is appended entry by entry: old entries would
    // otherwise stay in front. It also means that a failure in the checks or the extraction leaves
    // no shaders from the previous preset.
    co_await clear(player);
    if (preset == Anime4kPreset::Off)
        co_return;
    // The panels report a failed preset and switch it off, rather than claim it runs.
    if (!player->userShadersAvailable())
        throw AppError(u"Anime4K needs the OpenGL video output; this display renders video in software"_qs);
    co_await ensureExtracted();
    // ensureExtracted has already resolved the folder, so this normally returns the remembered
    // path.
    const QString dir = co_await ensureExtractDir();
    for (const QString &file : shaderFiles(preset)) {
        const QString path = dir + u'/' + file;
        player->commandOrThrow({u"change-list"_qs, u"glsl-shaders"_qs, u"append"_qs, path});
    }
}

QCoro::Task<QString> Anime4k::ensureExtractDir()
{
    if (extractDirPath && !extractDirPath->trimmed().isEmpty())
        co_return *extractDirPath;
    const QString path = extractDirectory();
    const std::optional<QString> made = PrivateFolder::ensure(path);
    if (!made)
        throw AppError(u"Anime4K shader folder could not be created: " + path);
    extractDirPath = *made;
    co_return *made;
}

// The first caller does the copying; callers that arrive meanwhile wait for its result, and later
// ones pass straight through.
QCoro::Task<> Anime4k::ensureExtracted()
{
    if (!extracting) {
        auto extraction = std::make_shared<Extraction>();
        // Published before the first co_await, so that a caller arriving during a suspension joins
        // this extraction instead of starting a second one.
        extracting = extraction;
        try {
            const QString dir = co_await ensureExtractDir();
            const QString assets = assetDirectory();
            for (const QString &name : shaderNames) {
                const QString target = dir + u'/' + fileName(name);
                const QFileInfo existing(target);
                // A file left by an earlier run is reused, whatever its content; an empty one is
                // copied again.
                if (existing.exists() && existing.size() >= 1)
                    continue;
                copyAsset(assets + u'/' + fileName(name), target);
            }
        } catch (...) {
            // Kept instead of thrown at once, because the waiters must be woken before this caller
            // leaves with the error.
            extraction->error = std::current_exception();
            // A failed extraction is tried again by the next apply.
            extracting.reset();
        }
        extraction->finished = true;
        // Resuming goes through the event loop, so no waiter runs while this loop is still walking
        // the list.
        for (std::coroutine_handle<> h : std::as_const(extraction->waiters))
            QMetaObject::invokeMethod(qApp, [h] { h.resume(); }, Qt::QueuedConnection);
        extraction->waiters.clear();
        if (extraction->error)
            std::rethrow_exception(extraction->error);
        co_return;
    }
    ExtractionAwaiter awaiter{extracting};
    co_await awaiter;
}

} // namespace tavimo
