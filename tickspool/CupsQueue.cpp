/*
 * Sends one document at a time to a CUPS queue over a connection the object owns. The order of
 * calls is Open, StartJob, Write as often as needed, FinishJob, Close; the job number and two
 * flags in Impl record how far that has come. A job left unfinished on the way is cancelled by
 * CancelUnfinished, which StartJob and FinishJob call on failure and Close calls before it lets go
 * of the connection. Open also reads the paper width and resolution, which Media hands out later.
 */
#include "tickspool/CupsQueue.h"

#include <cups/cups.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/Text.h"
#include "tickspool/ServiceState.h"

namespace tickspool {
namespace {

// Atomic because print threads read it while another thread may set it. Connect and Arm read it
// afresh, so a new value holds from their next call on.
std::atomic<long long> g_timeoutMs{15000};

// Any wait that outlasts the time-out fails the call that waits.
int GiveUp(http_t*, void*) { return 0; }

const char* Message() {
  const char* m = cupsLastErrorString();
  return m && *m ? m : "no message from CUPS";
}

// Why a request got no good answer: CUPS's status message, or the
// connection's error (a time-out leaves CUPS's last status as it was).
std::string Failure(http_t* http, ipp_t* response) {
  // Tries the most specific source first: the server's own message, then the name of its status
  // code, then the connection's error, then the library's last message. The result is a copy, so
  // the response may be deleted afterwards.
  if (response) {
    ipp_attribute_t* a = ippFindAttribute(response, "status-message", IPP_TAG_TEXT);
    const char* text = a ? ippGetString(a, 0, nullptr) : nullptr;
    return text && *text ? text : ippErrorString(ippGetStatusCode(response));
  }
  if (const int err = http ? httpError(http) : 0) return std::strerror(err);
  return Message();
}

// The success codes end at OK_CONFLICTING, so a job accepted with some attributes ignored still
// counts. No response at all is a failure.
bool Succeeded(ipp_t* response) { return response && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING; }

}  // namespace

std::chrono::milliseconds CupsTimeout() { return std::chrono::milliseconds(g_timeoutMs.load()); }
void SetCupsTimeoutForTest(std::chrono::milliseconds timeout) { g_timeoutMs = timeout.count(); }

struct CupsQueue::Impl {
  http_t* http = nullptr;
  std::string uri;  // ipp://localhost/printers/<queue>
  // 0 means no job to cancel. After a successful FinishJob the number stays readable until Release
  // or the next StartJob.
  int jobId = 0;
  // True from a successful StartJob until FinishJob or a cancellation; Write refuses data while it
  // is false.
  bool documentOpen = false;
  // Set once CUPS has accepted the whole document; it keeps CancelUnfinished away from a job that
  // should print.
  bool finished = false;
  // Filled by a successful Open; Release leaves it as it is.
  QueueMedia media;

  // Returns a new connection that the caller must store in http, or null after logging the reason.
  // The connect call takes milliseconds, the later time-out seconds: 15000 becomes 15.0.
  http_t* Connect(const std::string& queue) {
    const long long ms = g_timeoutMs.load();
    const char* server = cupsServer();
    http_t* h = httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, static_cast<int>(ms),
                             nullptr);
    if (!h) {
      // Saved at once, because the logging below may change errno.
      const int err = errno;
      LOG4CPLUS_ERROR(g_Logger, "Print queue \"" << queue << "\": cannot reach the CUPS server " << server << ": "
                                                 << std::strerror(err));
      return nullptr;
    }
    httpSetTimeout(h, static_cast<double>(ms) / 1000.0, GiveUp, nullptr);
    return h;
  }

  // The time-out in force now, for the calls that follow.
  void Arm() {
    if (http) httpSetTimeout(http, static_cast<double>(g_timeoutMs.load()) / 1000.0, GiveUp, nullptr);
  }

  // Closes and forgets without cancelling. As it zeroes the job number, CancelUnfinished has to
  // run before it wherever a job may be pending.
  void Release() {
    if (http) httpClose(http);
    http = nullptr;
    jobId = 0;
    documentOpen = false;
    finished = false;
  }
};

namespace {

// -1 stands for a missing value, which keeps it apart from a real margin of 0.
int CollectionInt(ipp_t* collection, const char* name) {
  ipp_attribute_t* a = collection ? ippFindAttribute(collection, name, IPP_TAG_INTEGER) : nullptr;
  return a ? ippGetInteger(a, 0) : -1;
}

// The printable width of the default media: media-col-default (size and
// margins, as a driver or a printer reports it), else the size named by
// media-default. Hundredths of a millimetre; 0 when the queue says nothing.
int PrintableWidth(ipp_t* attrs) {
  if (ipp_attribute_t* col = ippFindAttribute(attrs, "media-col-default", IPP_TAG_BEGIN_COLLECTION)) {
    ipp_t* media = ippGetCollection(col, 0);
    ipp_attribute_t* size = ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION);
    const int width = size ? CollectionInt(ippGetCollection(size, 0), "x-dimension") : -1;
    if (width > 0) {
      // A margin that is not reported counts as 0. An 80 mm roll with margins of 4 mm gives 8000 -
      // 400 - 400 = 7200.
      const int left = std::max(CollectionInt(media, "media-left-margin"), 0);
      const int right = std::max(CollectionInt(media, "media-right-margin"), 0);
      // Margins that use up the whole width make this answer useless, so the search goes on with
      // media-default.
      if (width - left - right > 0) return width - left - right;
    }
  }
  // IPP_TAG_ZERO matches a value of any type, since the default may come as a keyword or as a
  // name.
  if (ipp_attribute_t* name = ippFindAttribute(attrs, "media-default", IPP_TAG_ZERO)) {
    const char* keyword = ippGetString(name, 0, nullptr);
    // A standard size name carries no margins, so the full width is returned: "iso_a4_210x297mm"
    // gives 21000.
    if (pwg_media_t* pwg = keyword ? pwgMediaForPWG(keyword) : nullptr) {
      if (pwg->width > 0) return pwg->width;
    }
  }
  return 0;
}

}  // namespace

// impl_ is set for the object's whole life, so the methods use it without a null check.
CupsQueue::CupsQueue() : impl_(std::make_unique<Impl>()) {}

CupsQueue::~CupsQueue() { Close(); }

bool CupsQueue::IsOpen() const { return impl_->http != nullptr; }
bool CupsQueue::JobStarted() const { return impl_->jobId > 0; }
int CupsQueue::JobId() const { return impl_->jobId; }

// Everything goes over the one connection made here, whose time-out bounds
// every wait: the library's conveniences that look queues up (cupsGetNamedDest,
// cupsCopyDestInfo) open connections of their own without it.
bool CupsQueue::Open(const std::wstring& queue) {
  // Must come before name_ changes: a job still unfinished from the previous queue is cancelled
  // under the old name and address.
  Close();
  name_ = text::ToUtf8(queue);
  if (name_.empty()) {
    LOG4CPLUS_ERROR(g_Logger, "Print queue \"\" cannot be opened: the task names no print queue (\"printer\")");
    return false;
  }
  Impl& q = *impl_;
  char uri[HTTP_MAX_URI];
  // The queue name is percent-encoded into the address, so "Bar 1" becomes /printers/Bar%201.
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   name_.c_str());
  q.uri = uri;
  q.http = q.Connect(name_);
  if (!q.http) return false;

  static const char* const kWanted[] = {"printer-state",     "printer-state-message", "printer-state-reasons",
                                        "printer-is-accepting-jobs", "media-col-default", "media-default",
                                        "printer-resolution-default"};
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(sizeof kWanted / sizeof kWanted[0]), nullptr, kWanted);
  // cupsDoRequest frees the request itself, whatever the outcome; only the answer is left to
  // delete.
  ipp_t* attrs = cupsDoRequest(q.http, request, "/");
  if (!Succeeded(attrs)) {
    // Failure reads both the answer and the connection, so the line is logged before either is
    // freed.
    LOG4CPLUS_ERROR(g_Logger, "Print queue \"" << name_ << "\" cannot be opened: " << Failure(q.http, attrs));
    ippDelete(attrs);
    q.Release();
    return false;
  }

  // A stopped queue takes jobs and holds them: the ticket would wait there
  // unseen. The print thread retries instead, and the operator is told.
  ipp_attribute_t* state = ippFindAttribute(attrs, "printer-state", IPP_TAG_ENUM);
  ipp_attribute_t* accepting = ippFindAttribute(attrs, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  // An attribute the server leaves out counts neither as stopped nor as rejecting.
  const bool stopped = state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
  const bool rejecting = accepting && !ippGetBoolean(accepting, 0);
  if (stopped || rejecting) {
    std::string reasons, message;
    if (ipp_attribute_t* a = ippFindAttribute(attrs, "printer-state-reasons", IPP_TAG_KEYWORD)) {
      // Several reasons are joined with commas, as in "media-empty,cover-open".
      for (int i = 0; i < ippGetCount(a); ++i) {
        if (const char* r = ippGetString(a, i, nullptr)) reasons += (reasons.empty() ? "" : ",") + std::string(r);
      }
    }
    if (ipp_attribute_t* a = ippFindAttribute(attrs, "printer-state-message", IPP_TAG_TEXT)) {
      if (const char* m = ippGetString(a, 0, nullptr)) message = m;
    }
    LOG4CPLUS_ERROR(g_Logger, "Print queue \"" << name_ << "\" cannot be opened: "
                                               << (stopped ? "the queue is stopped" : "the queue rejects jobs")
                                               << " (" << (reasons.empty() ? "none" : reasons) << ")"
                                               << (message.empty() ? "" : ": ") << message);
    ippDelete(attrs);
    q.Release();
    return false;
  }

  // Starts from the fallback values. Width and resolution replace them independently, so fromQueue
  // may be true while one of the two is still a default.
  QueueMedia media;
  if (const int width = PrintableWidth(attrs); width > 0) {
    media.printableWidth = width;
    media.fromQueue = true;
  }
  if (ipp_attribute_t* a = ippFindAttribute(attrs, "printer-resolution-default", IPP_TAG_RESOLUTION)) {
    ipp_res_t units = IPP_RES_PER_INCH;
    int y = 0;
    int x = ippGetResolution(a, 0, &y, &units);
    if (units == IPP_RES_PER_CM) {
      // Dots per centimetre become dots per inch: 80 x 2.54 = 203.2, rounded to 203.
      x = static_cast<int>(x * 2.54 + 0.5);
      y = static_cast<int>(y * 2.54 + 0.5);
    }
    // A resolution no printer has would make a page of nonsense sizes.
    if (x > 0 && y > 0 && x <= 4800 && y <= 4800) {
      media.dpiX = x;
      media.dpiY = y;
      media.fromQueue = true;
    }
  }
  // Stored only here, after all checks have passed, so a failed Open leaves the earlier values in
  // place.
  q.media = media;
  ippDelete(attrs);
  return true;
}

QueueMedia CupsQueue::Media() {
  const QueueMedia& media = impl_->media;
  LOG4CPLUS_DEBUG(g_Logger, "Print queue \"" << name_ << "\": " << media.dpiX << "x" << media.dpiY
                                             << " dpi, printable width " << media.printableWidth / 100 << "."
                                             << (media.printableWidth % 100 < 10 ? "0" : "")
                                             << media.printableWidth % 100 << " mm"
                                             << (media.fromQueue ? "" : " (the queue gives none: defaults)"));
  return media;
}

bool CupsQueue::StartJob(const char* title, const char* format) {
  Impl& q = *impl_;
  if (!q.http) return false;
  // Applies the current time-out to the open connection, as Write and FinishJob do before their
  // own calls.
  q.Arm();
  const int jobId = cupsCreateJob(q.http, name_.c_str(), title, 0, nullptr);
  if (jobId <= 0) {
    LOG4CPLUS_ERROR(g_Logger, "Print queue \"" << name_ << "\" refused the job: " << Failure(q.http, nullptr));
    return false;
  }
  // Recorded before the document is started, because CancelUnfinished needs the number if that
  // step fails.
  q.jobId = jobId;
  q.finished = false;
  // The final 1 marks this as the job's last document. CONTINUE means that the server is ready for
  // the data.
  if (cupsStartDocument(q.http, name_.c_str(), jobId, title, format, 1) != HTTP_STATUS_CONTINUE) {
    LOG4CPLUS_ERROR(g_Logger, "Print queue \"" << name_ << "\" refused the document of job " << jobId << ": "
                                               << Failure(q.http, nullptr));
    CancelUnfinished();
    return false;
  }
  q.documentOpen = true;
  return true;
}

bool CupsQueue::Write(const void* data, std::size_t size) {
  Impl& q = *impl_;
  if (!q.documentOpen) {
    LOG4CPLUS_ERROR(g_Logger, "Print queue \"" << name_ << "\": no job open to write to");
    return false;
  }
  // An empty piece succeeds without a call to CUPS, but only while a document is open.
  if (size == 0) return true;
  q.Arm();
  if (cupsWriteRequestData(q.http, static_cast<const char*>(data), size) != HTTP_STATUS_CONTINUE) {
    LOG4CPLUS_ERROR(g_Logger, "Writing to print queue \"" << name_ << "\" failed (job " << q.jobId
                                                          << "): " << Failure(q.http, nullptr));
    // The job is not cancelled here; it stays unfinished until Close or the destructor deals with
    // it.
    return false;
  }
  return true;
}

bool CupsQueue::FinishJob() {
  Impl& q = *impl_;
  if (!q.documentOpen) return false;
  // Cleared first, so a second FinishJob returns false and later writes are refused, however the
  // answer turns out.
  q.documentOpen = false;
  q.Arm();
  // The answer to the document itself: accepted or not.
  const std::string resource = "/printers/" + name_;
  ipp_t* response = cupsGetResponse(q.http, resource.c_str());
  if (!Succeeded(response)) {
    LOG4CPLUS_ERROR(g_Logger, "Print queue \"" << name_ << "\" did not accept job " << q.jobId << ": "
                                               << Failure(q.http, response));
    // The answer may be null after a time-out; ippDelete accepts that.
    ippDelete(response);
    CancelUnfinished();
    return false;
  }
  ippDelete(response);
  // The connection stays open after this, so another StartJob can follow without a new Open.
  q.finished = true;
  LOG4CPLUS_DEBUG(g_Logger, "Print queue \"" << name_ << "\" accepted job " << q.jobId);
  return true;
}

// A job that CUPS holds without its complete document must not print later
// beside the retried printout.
void CupsQueue::CancelUnfinished() {
  Impl& q = *impl_;
  // Returns at once when there is no job or CUPS has accepted it, which lets Close call this in
  // any state.
  if (q.jobId <= 0 || q.finished) return;
  const int jobId = q.jobId;
  // Zeroed before the attempt, so a job is cancelled at most once and a failure is not tried again
  // by Close.
  q.jobId = 0;
  // The connection may be in the middle of the document, or broken by a
  // time-out: the request goes on a new one.
  if (q.http) httpClose(q.http);
  q.documentOpen = false;
  q.http = q.Connect(name_);
  // Connect has logged the reason; http is now null and IsOpen returns false.
  if (!q.http) return;
  ipp_t* request = ippNewRequest(IPP_OP_CANCEL_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, q.uri.c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  // The same user that cupsCreateJob names by default, so the server can match the request to the
  // job's owner.
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ipp_t* response = cupsDoRequest(q.http, request, "/jobs/");
  if (Succeeded(response)) {
    LOG4CPLUS_WARN(g_Logger, "Print queue \"" << name_ << "\": job " << jobId
                                              << " cancelled, its printout did not complete");
  } else {
    LOG4CPLUS_ERROR(g_Logger, "Print queue \"" << name_ << "\": job " << jobId
                                               << " did not complete and could not be cancelled: "
                                               << Failure(q.http, response));
  }
  ippDelete(response);
}

void CupsQueue::Close() {
  // Cancelling comes first because it needs the job number that Release clears. It may leave a new
  // connection in http, which Release then closes. A second Close finds nothing to do.
  CancelUnfinished();
  impl_->Release();
}

}  // namespace tickspool
