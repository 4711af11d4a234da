// LSXLsiSession: the root object of the rich-text engine.
//
// Every item, chunk and collection is created against one session. The
// session owns the buffers through which texts come back to callers, the
// lists through which it destroys objects its user forgot, the named output
// caches renderers write into, and (through its state record SessionGlobals)
// the memory pool every engine allocation comes from. One session is used by
// one thread at a time; it takes no locks.
#pragma once

#include "nnotes/global.h"

struct SessionGlobals;
struct ConversionContext;
class NurvoRTItem;

// The destroy interface of everything a session may have to destroy at its
// end: items, chunks and collections (kept in the session's three lists) and
// the zip package. A class derives from it once; the session unlinks the
// object from its list first and then deletes it, so each listed object is
// destroyed exactly once even when its destructor also unlinks itself.
class NN_EXPORT SessionObject {
 public:
  virtual ~SessionObject();
  SessionObject(const SessionObject&) = delete;
  SessionObject& operator=(const SessionObject&) = delete;

  // The next object of the list this one is in, or null.
  SessionObject* NextInSessionList() const { return nextInSessionList_; }

 protected:
  SessionObject() = default;

 private:
  friend class LSXLsiSession;
  SessionObject* nextInSessionList_ = nullptr;
};

// One segment of a named output cache. The record itself is heap memory; its
// data block comes from the session's pool. A segment without a data block
// (capacity 0) is left behind when the pool had no memory; readers skip it.
struct cachedstuff_info {
  // Cache names hold at most this many characters; longer names are cut.
  static constexpr int kNameMax = 15;

  DWORD capacity;        // bytes of the data block; 0 when it has none
  DWORD used;            // bytes written so far, 0..capacity
  LONG closed;           // non-zero: nothing more is appended here
  WORD value;            // flag of the exact copy that made it; 0 otherwise
  char name[kNameMax + 1];  // cache name, "n/a" when none was given
  BYTE* data;            // pool block of capacity bytes, or null
  cachedstuff_info* next;  // next segment of the session's cache list
};

class NN_EXPORT LSXLsiSession {
 public:
  // Buffer capacities, terminating zero included.
  static constexpr DWORD kResultBufferSize = 65342;
  static constexpr DWORD kMessageBufferSize = 512;
  static constexpr DWORD kScratchBufferSize = 4096;
  static constexpr DWORD kProductLabelSize = 32;
  // The one-segment buffer; CopyFromOneSegBuffer copies at most
  // kOneSegCopyMax bytes of it.
  static constexpr DWORD kOneSegBufferSize = 65406;
  static constexpr WORD kOneSegCopyMax = 65404;
  // Segment sizes of named caches: "ActOnText" segments are small so that a
  // host callback gets its text in modest pieces; every other cache uses the
  // pool's largest block.
  static constexpr DWORD kActOnTextSegment = 16351;
  static constexpr DWORD kCacheSegment = 65406;

  LSXLsiSession();
  ~LSXLsiSession();
  LSXLsiSession(const LSXLsiSession&) = delete;
  LSXLsiSession& operator=(const LSXLsiSession&) = delete;

  // Returns the session to its state after construction; keeps the object
  // lists, the named caches, the pool, the zip package and the alias areas.
  void InitializeGlobalVariables();

  // Writes the product title that prefixes engine messages (cut to 31
  // characters). The constructor writes "Larim".
  void SetProductLabel(const char* label);

  // -- design elements (engine/chunk/design_elements.cpp) ------------------------
  // Creates a form, page, subform, shared field, image or file resource
  // named name in the database (kinds compare without regard to case) and
  // returns an item bound to its body, or null (nothing left in the item
  // list). options: an option string (URLEncode=, Overwrite=, SourceFile=,
  // OverrideSave=) or, when it holds no '=', the path of a source file. An
  // existing element is kept (the item binds to it) unless Overwrite=Yes or
  // a bare source path is given, which empty its body first. A picture
  // that cannot be added stays in the item's LastStatus.
  NurvoRTItem* CreateDesignElement(const char* kind, const char* server, const char* database, const char* name,
                                   const char* options);

  // -- memory (forward to the pool) ------------------------------------------
  void* NurvoAllocPtr(int line, const char* file, DWORD size, int zeroFill);
  void NurvoDeallocPtr(void* data);

  // -- object lists ------------------------------------------------------------
  // Add pushes on the front of the list; Remove unlinks the first entry that
  // is the object and does nothing when it is not listed.
  void AddToRTITEMList(SessionObject* item);
  void AddToRTCHUNKList(SessionObject* chunk);
  void AddToCOLLList(SessionObject* collection);
  void RemoveFromRTITEMList(SessionObject* item);
  void RemoveFromRTCHUNKList(SessionObject* chunk);
  void RemoveFromCOLLList(SessionObject* collection);
  // Heads of the lists (walk on with SessionObject::NextInSessionList).
  SessionObject* FirstRTITEM() const { return itemList_; }
  SessionObject* FirstRTCHUNK() const { return chunkList_; }
  SessionObject* FirstCOLL() const { return collectionList_; }

  // -- alias name space of the address lookup ------------------------------------
  // The caller's area holds the 3300-byte alias table followed by the
  // 4096-byte second area and stays alive until UnsetZKNameSpace.
  static constexpr DWORD kAliasTableSize = 3300;
  static constexpr DWORD kSecondAliasAreaSize = 4096;
  void SetZKNameSpace(void* area);
  void ClearZKNameSpace();
  void UnsetZKNameSpace();

  // -- named output caches ---------------------------------------------------------
  cachedstuff_info* CreateCachedStuff(DWORD capacity, const char* name);
  DWORD CopyToCachedStuff(DWORD length, const char* name, const void* bytes, WORD flag);
  cachedstuff_info* GetCacheBuffer(DWORD length, const char* name);
  DWORD LengthOfCachedStuff(const char* name);
  // Copies at most maximum bytes; writes no terminating zero.
  DWORD CopyFromCachedStuff(DWORD maximum, const char* name, void* buffer);
  DWORD TranslateFromCachedStuff(DWORD maximum, const char* name, void* buffer, WORD charset);
  int MultibyteCharactersInCachedStuff(const char* name, int flag);
  int CachedStuffExists(const char* name);
  cachedstuff_info* GetNextCache(const char* name, cachedstuff_info* segment);
  void CleanUpCachedStuff(const char* name);
  BYTE* GetOneSegBuffer();

  // -- conversion contexts -------------------------------------------------------------
  // Fills a context from an option string for one rendering: language name
  // ("HTML", "XHTML", "Plain Text", ...), MIME flag, to-file flag and output
  // file name decide the defaults. The two unnamed arguments are not used.
  void PreprocessXMLProperties(ConversionContext* context, int, int mimeFlag,
                               const char* language, const char* options, WORD,
                               int toFile, const char* fileName);
  // Returns what one rendering built to the pool and clears it.
  void ResetXMLProperties(ConversionContext* context);
  // Releases everything a context owns; null means the session's cached
  // context, which then goes back to the pool itself.
  void CleanupXMLProperties(ConversionContext* context);
  int CopyFromOneSegBuffer(WORD length, void* buffer);

  // -- handles a rendering may name --------------------------------------------------
  // Stored document text may carry the markers "[<!--$hNote=N$-->]" (N: a
  // note handle for formula evaluation) and "[<!--$hDB=N$UNID-->]" (a note
  // to open by UNID in database N). The renderer acts on a marker only when
  // its handle is registered here, else copies it as text. The caller
  // registers the handles before rendering and clears them afterwards.
  // 1 when the handle is registered, 0 when the table is full or handle is 0.
  int RegisterRenderHandle(DWORD handle);
  void ClearRenderHandles();
  int IsRenderHandle(DWORD handle) const;
  // Removes one handle (the caller's others stay registered).
  void UnregisterRenderHandle(DWORD handle);

  // -- data, in the order the engine's callers know it -------------------------------
  // Last error status for callers of the exported classes.
  STATUS StatusWord = NOERROR;
  // Length of the text now in ResultBuffer (at most kResultBufferSize - 1).
  WORD ResultLength = 0;
  // Text results of exported methods, and a large work area of the callee.
  char ResultBuffer[kResultBufferSize];
  // Lines "label: text" are formatted here before they are logged.
  char MessageBuffer[kMessageBufferSize];
  // Work texts of the methods (an option value, a definition being built).
  char ScratchBuffer1[kScratchBufferSize];
  char ScratchBuffer2[kScratchBufferSize];
  char ScratchBuffer3[kScratchBufferSize];
  // The title that prefixes engine messages: "Larim", or the title of the
  // running product piece.
  char ProductLabel[kProductLabelSize];
  // The state record; null when it could not be allocated, and then every
  // method that needs it does nothing and returns null or 0.
  SessionGlobals* Globals = nullptr;

 private:
  void CreateGlobals();
  void ReadPoolSettings();
  void ClearBuffers();
  static void DestroyListed(SessionObject** head);
  static void Push(SessionObject** head, SessionObject* object);
  static void Unlink(SessionObject** head, SessionObject* object);
  bool IsListed(const SessionObject* object) const;
  cachedstuff_info* AppendSegment(DWORD capacity, const char* name);

  SessionObject* itemList_ = nullptr;
  SessionObject* chunkList_ = nullptr;
  SessionObject* collectionList_ = nullptr;
  DHANDLE globalsHandle_ = NULLHANDLE;  // platform memory of Globals
};
