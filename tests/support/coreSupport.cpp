/*
 * Supplies the lower-level helpers of the tests: a fake platform, a cipher built directly on
 * OpenSSL, and small file and process utilities. cfb8() derives its key and IV afresh on each call
 * from the two numbers and the build's passphrase, so both directions agree as long as the numbers
 * do.
 */
#include "support/coreSupport.h"

#include "buildSettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace coreSupport {
std::shared_ptr<FakePlatform> installFake(const QString& dir) {
    auto fake = std::make_shared<FakePlatform>(dir + "/Documents", dir + "/data");
    Platform::install(fake);
    return fake;
}

namespace {
QByteArray sha256(const std::string& text) {
    QByteArray digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
           reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}
// The numbers are joined as decimal text without a separator: 0 and 3 put "03" before the
// passphrase.
std::string keyText(int pid, int plat) { return std::to_string(pid) + std::to_string(plat) + PICTEXA_PASSPHRASE; }
}  // namespace

QByteArray testKey(int pid, int plat) { return sha256(keyText(pid, plat)); }

// Hashes the key text reversed and keeps the first 16 of the 32 digest bytes, the IV length AES
// takes.
QByteArray testIv(int pid, int plat) {
    std::string text = keyText(pid, plat);
    std::reverse(text.begin(), text.end());
    return sha256(text).left(16);
}

QByteArray cfb8(const QByteArray& data, int pid, int plat, bool encrypt) {
    const QByteArray key = testKey(pid, plat), iv = testIv(pid, plat);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_256_cfb8(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                      reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0);
    // CFB8 adds no padding, so the result is as long as the input; the 16 extra bytes are only
    // room. Five bytes get a buffer of 21, cut back to 5 below.
    QByteArray out(data.size() + 16, '\0');
    int n = 0, tail = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                     reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()));
    EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n + tail);
    return out;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads the same as an empty one.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

QStringList entries(const QString& dir) {
    QStringList found;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << QDir(dir).relativeFilePath(it.next());
    // The iterator promises no order, so sorting makes the lists comparable. Folders are listed as
    // well as files.
    found.sort();
    return found;
}

qint64 endedProcessId() {
    QProcess child;
    child.start("/bin/true", {});
    child.waitForStarted();
    // Read before the wait below, because QProcess reports 0 once the child has ended.
    const qint64 pid = child.processId();
    child.waitForFinished();
    return pid;
}

void setModifiedDaysAgo(const QString& path, double days) {
    // Fractions count: 0.5 days is 43200 seconds back, and a negative number gives a time in the
    // future.
    const std::time_t when = std::time(nullptr) - std::time_t(days * 24 * 3600);
    // Access and modification time are both set; with the no-follow flag a symbolic link is
    // changed itself, not its target.
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

QString temporaryName(const QString& stem, qint64 pid, const QString& ending) {
    // Padded to 16 hexadecimal digits, so 255 becomes 00000000000000ff. With stem "a", pid 42 and
    // ending ".png" the name is ".a.part-42-00000000000000ff.png".
    const QString random = QString("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    return "." + stem + ".part-" + QString::number(pid) + "-" + random + ending;
}
}  // namespace coreSupport
