/*
 * Answers questions about the people listed in a package: whether a role is accepted, which
 * comment element carries an ORCID or ROR identifier, and whether such an identifier is well
 * formed. The role table is split once, on first use, into parallel lists of codes and terms that
 * view its static text, and the role functions search those lists. Finding and validating are
 * separate steps: the find functions return a pointer into the person's own comment and may return
 * a value that the validators would reject. ORCID validation strips the wrapping, then tests the
 * shape, then computes the check character, and that order matters because the last step reads
 * fixed positions that only the shape test guarantees.
 */
#include "src/linter/rules/packaging/person_identifiers.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "orvex-base/utf8.hpp"
#include "orvex-base/white_space.hpp"

namespace orvex::linter::rules::packaging {

namespace {

// One record per line: code, tab, term, carriage return, line feed. Terms can contain spaces,
// commas and hyphens, so the tab alone separates the two parts. The terms are lower-case ASCII,
// and `is_accepted_role` depends on that because it lower-cases only the role it is given. A new
// record must keep the same form, or the parser will skip it or run it into the next one.
constexpr std::string_view kRelatorTable = "abr\tabridger\r\n"
                                           "act\tactor\r\n"
                                           "adp\tadapter\r\n"
                                           "rcp\taddressee\r\n"
                                           "anl\tanalyst\r\n"
                                           "anm\tanimator\r\n"
                                           "ann\tannotator\r\n"
                                           "anc\tannouncer\r\n"
                                           "apl\tappellant\r\n"
                                           "ape\tappellee\r\n"
                                           "app\tapplicant\r\n"
                                           "arc\tarchitect\r\n"
                                           "arr\tarranger\r\n"
                                           "acp\tart copyist\r\n"
                                           "adi\tart director\r\n"
                                           "art\tartist\r\n"
                                           "ard\tartistic director\r\n"
                                           "asg\tassignee\r\n"
                                           "asn\tassociated name\r\n"
                                           "att\tattributed name\r\n"
                                           "auc\tauctioneer\r\n"
                                           "aue\taudio engineer\r\n"
                                           "aup\taudio producer\r\n"
                                           "aut\tauthor\r\n"
                                           "aqt\tauthor in quotations or text abstracts\r\n"
                                           "aft\tauthor of afterword, colophon, etc.\r\n"
                                           "aud\tauthor of dialog\r\n"
                                           "aui\tauthor of introduction, etc.\r\n"
                                           "ato\tautographer\r\n"
                                           "ant\tbibliographic antecedent\r\n"
                                           "bnd\tbinder\r\n"
                                           "bdd\tbinding designer\r\n"
                                           "blw\tblurb writer\r\n"
                                           "bka\tbook artist\r\n"
                                           "bkd\tbook designer\r\n"
                                           "bkp\tbook producer\r\n"
                                           "bjd\tbookjacket designer\r\n"
                                           "bpd\tbookplate designer\r\n"
                                           "bsl\tbookseller\r\n"
                                           "brl\tbraille embosser\r\n"
                                           "brd\tbroadcaster\r\n"
                                           "cll\tcalligrapher\r\n"
                                           "cop\tcamera operator\r\n"
                                           "ctg\tcartographer\r\n"
                                           "cas\tcaster\r\n"
                                           "cad\tcasting director\r\n"
                                           "cns\tcensor\r\n"
                                           "chr\tchoreographer\r\n"
                                           "cng\tcinematographer\r\n"
                                           "cli\tclient\r\n"
                                           "cor\tcollection registrar\r\n"
                                           "col\tcollector\r\n"
                                           "clt\tcollotyper\r\n"
                                           "clr\tcolorist\r\n"
                                           "cmm\tcommentator\r\n"
                                           "cwt\tcommentator for written text\r\n"
                                           "com\tcompiler\r\n"
                                           "cpl\tcomplainant\r\n"
                                           "cpt\tcomplainant-appellant\r\n"
                                           "cpe\tcomplainant-appellee\r\n"
                                           "cmp\tcomposer\r\n"
                                           "cmt\tcompositor\r\n"
                                           "ccp\tconceptor\r\n"
                                           "cnd\tconductor\r\n"
                                           "con\tconservator\r\n"
                                           "csl\tconsultant\r\n"
                                           "csp\tconsultant to a project\r\n"
                                           "cos\tcontestant\r\n"
                                           "cot\tcontestant-appellant\r\n"
                                           "coe\tcontestant-appellee\r\n"
                                           "cts\tcontestee\r\n"
                                           "ctt\tcontestee-appellant\r\n"
                                           "cte\tcontestee-appellee\r\n"
                                           "ctr\tcontractor\r\n"
                                           "ctb\tcontributor\r\n"
                                           "cpc\tcopyright claimant\r\n"
                                           "cph\tcopyright holder\r\n"
                                           "crr\tcorrector\r\n"
                                           "crp\tcorrespondent\r\n"
                                           "cst\tcostume designer\r\n"
                                           "cou\tcourt governed\r\n"
                                           "crt\tcourt reporter\r\n"
                                           "cov\tcover designer\r\n"
                                           "cre\tcreator\r\n"
                                           "cur\tcurator\r\n"
                                           "dnc\tdancer\r\n"
                                           "dtc\tdata contributor\r\n"
                                           "dtm\tdata manager\r\n"
                                           "dte\tdedicatee\r\n"
                                           "dto\tdedicator\r\n"
                                           "dfd\tdefendant\r\n"
                                           "dft\tdefendant-appellant\r\n"
                                           "dfe\tdefendant-appellee\r\n"
                                           "dgc\tdegree committee member\r\n"
                                           "dgg\tdegree granting institution\r\n"
                                           "dgs\tdegree supervisor\r\n"
                                           "dln\tdelineator\r\n"
                                           "dpc\tdepicted\r\n"
                                           "dpt\tdepositor\r\n"
                                           "dsr\tdesigner\r\n"
                                           "drt\tdirector\r\n"
                                           "dis\tdissertant\r\n"
                                           "dbp\tdistribution place\r\n"
                                           "dst\tdistributor\r\n"
                                           "djo\tdj\r\n"
                                           "dnr\tdonor\r\n"
                                           "drm\tdraftsman\r\n"
                                           "dbd\tdubbing director\r\n"
                                           "dub\tdubious author\r\n"
                                           "edt\teditor\r\n"
                                           "edc\teditor of compilation\r\n"
                                           "edm\teditor of moving image work\r\n"
                                           "edd\teditorial director\r\n"
                                           "elg\telectrician\r\n"
                                           "elt\telectrotyper\r\n"
                                           "enj\tenacting jurisdiction\r\n"
                                           "eng\tengineer\r\n"
                                           "egr\tengraver\r\n"
                                           "etr\tetcher\r\n"
                                           "evp\tevent place\r\n"
                                           "exp\texpert\r\n"
                                           "fac\tfacsimilist\r\n"
                                           "fld\tfield director\r\n"
                                           "fmd\tfilm director\r\n"
                                           "fds\tfilm distributor\r\n"
                                           "flm\tfilm editor\r\n"
                                           "fmp\tfilm producer\r\n"
                                           "fmk\tfilmmaker\r\n"
                                           "fpy\tfirst party\r\n"
                                           "frg\tforger\r\n"
                                           "fmo\tformer owner\r\n"
                                           "fon\tfounder\r\n"
                                           "fnd\tfunder\r\n"
                                           "gdv\tgame developer\r\n"
                                           "gis\tgeographic information specialist\r\n"
                                           "hnr\thonoree\r\n"
                                           "hst\thost\r\n"
                                           "his\thost institution\r\n"
                                           "ilu\tilluminator\r\n"
                                           "ill\tillustrator\r\n"
                                           "ink\tinker\r\n"
                                           "ins\tinscriber\r\n"
                                           "itr\tinstrumentalist\r\n"
                                           "ive\tinterviewee\r\n"
                                           "ivr\tinterviewer\r\n"
                                           "inv\tinventor\r\n"
                                           "isb\tissuing body\r\n"
                                           "jud\tjudge\r\n"
                                           "jug\tjurisdiction governed\r\n"
                                           "lbr\tlaboratory\r\n"
                                           "ldr\tlaboratory director\r\n"
                                           "lsa\tlandscape architect\r\n"
                                           "led\tlead\r\n"
                                           "len\tlender\r\n"
                                           "ltr\tletterer\r\n"
                                           "lil\tlibelant\r\n"
                                           "lit\tlibelant-appellant\r\n"
                                           "lie\tlibelant-appellee\r\n"
                                           "lel\tlibelee\r\n"
                                           "let\tlibelee-appellant\r\n"
                                           "lee\tlibelee-appellee\r\n"
                                           "lbt\tlibrettist\r\n"
                                           "lse\tlicensee\r\n"
                                           "lso\tlicensor\r\n"
                                           "lgd\tlighting designer\r\n"
                                           "ltg\tlithographer\r\n"
                                           "lyr\tlyricist\r\n"
                                           "mka\tmakeup artist\r\n"
                                           "mfp\tmanufacture place\r\n"
                                           "mfr\tmanufacturer\r\n"
                                           "mrb\tmarbler\r\n"
                                           "mrk\tmarkup editor\r\n"
                                           "med\tmedium\r\n"
                                           "mdc\tmetadata contact\r\n"
                                           "mte\tmetal-engraver\r\n"
                                           "mtk\tminute taker\r\n"
                                           "mxe\tmixing engineer\r\n"
                                           "mod\tmoderator\r\n"
                                           "mon\tmonitor\r\n"
                                           "mcp\tmusic copyist\r\n"
                                           "mup\tmusic programmer\r\n"
                                           "msd\tmusical director\r\n"
                                           "mus\tmusician\r\n"
                                           "nrt\tnarrator\r\n"
                                           "nan\tnews anchor\r\n"
                                           "onp\tonscreen participant\r\n"
                                           "osp\ton-screen presenter\r\n"
                                           "opn\topponent\r\n"
                                           "orm\torganizer\r\n"
                                           "org\toriginator\r\n"
                                           "oth\tother\r\n"
                                           "own\towner\r\n"
                                           "pan\tpanelist\r\n"
                                           "ppm\tpapermaker\r\n"
                                           "pta\tpatent applicant\r\n"
                                           "pth\tpatent holder\r\n"
                                           "pat\tpatron\r\n"
                                           "pnc\tpenciller\r\n"
                                           "prf\tperformer\r\n"
                                           "pma\tpermitting agency\r\n"
                                           "pht\tphotographer\r\n"
                                           "pad\tplace of address\r\n"
                                           "ptf\tplaintiff\r\n"
                                           "ptt\tplaintiff-appellant\r\n"
                                           "pte\tplaintiff-appellee\r\n"
                                           "plt\tplatemaker\r\n"
                                           "pra\tpraeses\r\n"
                                           "pre\tpresenter\r\n"
                                           "prt\tprinter\r\n"
                                           "pop\tprinter of plates\r\n"
                                           "prm\tprintmaker\r\n"
                                           "prc\tprocess contact\r\n"
                                           "pro\tproducer\r\n"
                                           "prn\tproduction company\r\n"
                                           "prs\tproduction designer\r\n"
                                           "pmn\tproduction manager\r\n"
                                           "prd\tproduction personnel\r\n"
                                           "prp\tproduction place\r\n"
                                           "prg\tprogrammer\r\n"
                                           "pdr\tproject director\r\n"
                                           "pfr\tproofreader\r\n"
                                           "prv\tprovider\r\n"
                                           "pup\tpublication place\r\n"
                                           "pbl\tpublisher\r\n"
                                           "pbd\tpublisher director\r\n"
                                           "ppt\tpuppeteer\r\n"
                                           "rdd\tradio director\r\n"
                                           "rpc\tradio producer\r\n"
                                           "rap\trapporteur\r\n"
                                           "rce\trecording engineer\r\n"
                                           "rcd\trecordist\r\n"
                                           "red\tredaktor\r\n"
                                           "rxa\tremix artist\r\n"
                                           "ren\trenderer\r\n"
                                           "rpt\treporter\r\n"
                                           "rps\trepository\r\n"
                                           "rth\tresearch team head\r\n"
                                           "rtm\tresearch team member\r\n"
                                           "res\tresearcher\r\n"
                                           "rsp\trespondent\r\n"
                                           "rst\trespondent-appellant\r\n"
                                           "rse\trespondent-appellee\r\n"
                                           "rpy\tresponsible party\r\n"
                                           "rsg\trestager\r\n"
                                           "rsr\trestorationist\r\n"
                                           "rev\treviewer\r\n"
                                           "rbr\trubricator\r\n"
                                           "sce\tscenarist\r\n"
                                           "sad\tscientific advisor\r\n"
                                           "aus\tscreenwriter\r\n"
                                           "scr\tscribe\r\n"
                                           "scl\tsculptor\r\n"
                                           "spy\tsecond party\r\n"
                                           "sec\tsecretary\r\n"
                                           "sll\tseller\r\n"
                                           "std\tset designer\r\n"
                                           "stg\tsetting\r\n"
                                           "sgn\tsigner\r\n"
                                           "sng\tsinger\r\n"
                                           "swd\tsoftware developer\r\n"
                                           "sds\tsound designer\r\n"
                                           "sde\tsound engineer\r\n"
                                           "spk\tspeaker\r\n"
                                           "sfx\tspecial effects provider\r\n"
                                           "spn\tsponsor\r\n"
                                           "sgd\tstage director\r\n"
                                           "stm\tstage manager\r\n"
                                           "stn\tstandards body\r\n"
                                           "str\tstereotyper\r\n"
                                           "stl\tstoryteller\r\n"
                                           "sht\tsupporting host\r\n"
                                           "srv\tsurveyor\r\n"
                                           "tch\tteacher\r\n"
                                           "tad\ttechnical advisor\r\n"
                                           "tcd\ttechnical director\r\n"
                                           "tld\ttelevision director\r\n"
                                           "tlg\ttelevision guest\r\n"
                                           "tlh\ttelevision host\r\n"
                                           "tlp\ttelevision producer\r\n"
                                           "tau\ttelevision writer\r\n"
                                           "ths\tthesis advisor\r\n"
                                           "trc\ttranscriber\r\n"
                                           "trl\ttranslator\r\n"
                                           "tyd\ttype designer\r\n"
                                           "tyg\ttypographer\r\n"
                                           "uvp\tuniversity place\r\n"
                                           "vdg\tvideographer\r\n"
                                           "vfx\tvisual effects provider\r\n"
                                           "vac\tvoice actor\r\n"
                                           "wit\twitness\r\n"
                                           "wde\twood engraver\r\n"
                                           "wdc\twoodcutter\r\n"
                                           "wam\twriter of accompanying material\r\n"
                                           "wac\twriter of added commentary\r\n"
                                           "wal\twriter of added lyrics\r\n"
                                           "wat\twriter of added text\r\n"
                                           "wfs\twriter of film story\r\n"
                                           "wft\twriter of intertitles\r\n"
                                           "win\twriter of introduction\r\n"
                                           "wpr\twriter of preface\r\n"
                                           "wst\twriter of supplementary textual content\r\n"
                                           "wts\twriter of television story\r\n";

// Parallel lists: `terms[i]` belongs to `codes[i]`, both in table order. The views point into the
// static table, so they stay valid for the whole run and own no text.
struct RelatorLists {
  std::vector<std::string_view> codes;
  std::vector<std::string_view> terms;
};

// The table is parsed on the first call, and C++ guarantees that this happens once even when
// several threads arrive together. Later calls return the same lists, which is why the public
// functions can hand out spans over them.
const RelatorLists &relator_lists() {
  static const RelatorLists lists = [] {
    RelatorLists out;
    std::string_view rest = kRelatorTable;
    while (!rest.empty()) {
      // A last line without a line feed gives `npos` here; `substr` then takes all that is left,
      // and the next statement empties `rest` so the loop ends.
      const std::size_t feed = rest.find('\n');
      std::string_view line = rest.substr(0, feed);
      rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
      // Without this step, the carriage return would stay at the end of the term.
      if (line.ends_with('\r')) {
        line.remove_suffix(1);
      }
      const std::size_t tab = line.find('\t');
      // Skipping the whole line keeps the two lists the same length; a code without a term would
      // shift the pairs after it.
      if (tab == std::string_view::npos) {
        continue;
      }
      // For the first record the tab is at offset 3, so the code is `abr` and the term, from
      // offset 4, is `abridger`.
      out.codes.push_back(line.substr(0, tab));
      out.terms.push_back(line.substr(tab + 1));
    }
    return out;
  }();
  return lists;
}

// Full Unicode lower-casing, as far as it matters for a prefix of an ASCII
// term: ASCII letters fold, and the Kelvin sign is the one character outside
// ASCII whose lower case is ASCII (`k`). Every other non-ASCII character
// lower-cases to non-ASCII text, which no term contains, so it is kept as
// written.
std::string lower_for_terms(std::string_view text) {
  std::string out;
  // The result is never longer than the input: bytes are copied or folded one for one, and the
  // Kelvin sign shrinks from three bytes to one.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Made unsigned because a plain `char` may be negative for bytes from 0x80 up, which would
    // then pass the ASCII test below.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
      ++i;
      continue;
    }
    const std::optional<utf8::Decoded> decoded = utf8::decode(text.substr(i));
    if (decoded && decoded->scalar == U'\u212A') {
      out += 'k';
      i += decoded->length;
      continue;
    }
    // A malformed byte is copied alone, so the loop always advances and bad input reaches the
    // comparison unchanged, where it matches no term.
    const std::size_t length = decoded ? decoded->length : 1;
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool has_scheme(std::string_view text, std::string_view &rest) {
  // The order of the two schemes does not matter: they differ at the fifth character, `s` against
  // `:`, so no text starts with both.
  for (const std::string_view scheme :
       {std::string_view("https://"), std::string_view("http://")}) {
    if (text.starts_with(scheme)) {
      rest = text.substr(scheme.size());
      return true;
    }
  }
  return false;
}

// One leading `<`, then one trailing `>`, removed.
std::string_view strip_angle_brackets(std::string_view text) {
  // The two marks are removed independently, so `<abc`, `abc>` and `<abc>` all give `abc`. A
  // second pair stays in place and is left for the caller's later tests to reject.
  if (text.starts_with('<')) {
    text.remove_prefix(1);
  }
  if (text.ends_with('>')) {
    text.remove_suffix(1);
  }
  return text;
}

} // namespace

std::string_view marc_relators() noexcept { return kRelatorTable; }

// The span views a static vector, so callers may keep it without copying. An index into it also
// fits the span from `relator_terms`.
std::span<const std::string_view> relator_codes() { return relator_lists().codes; }

std::span<const std::string_view> relator_terms() { return relator_lists().terms; }

bool is_relator_code(std::string_view text) {
  const std::span<const std::string_view> codes = relator_codes();
  // An exact, case-sensitive search from the front of the list: `aut` is found, `AUT` and `author`
  // are not.
  return std::ranges::find(codes, text) != codes.end();
}

// Accepts an exact code, or any beginning of a term without regard to case. `Aut` is no code, but
// it lower-cases to `aut`, which begins `author`. `CPH` is refused: codes are matched by case, and
// no term begins with `cph`.
bool is_accepted_role(std::string_view role) {
  const std::string_view trimmed = trim(role);
  // Codes need a test of their own because many are not the beginning of a term: `ctb` stands for
  // `contributor` but is not a prefix of it.
  if (is_relator_code(trimmed)) {
    return true;
  }
  const std::string lowered = lower_for_terms(trimmed);
  // Every string starts with the empty string, so without this test a blank role would match the
  // first term and be accepted.
  if (lowered.empty()) {
    return false;
  }
  // A prefix of any length will do, even the single letter `a`. The term has to start with the
  // role and not the reverse, so `authors` fails against `author`.
  return std::ranges::any_of(
      relator_terms(), [&lowered](std::string_view term) { return term.starts_with(lowered); });
}

// Looks for an element named `ORCID` first and falls back to an unnamed element holding an ORCID
// address, so a named one wins even when it comes later. The pointer refers to an element of
// `person.comment` and is valid only while that person exists and its elements are not changed.
// The result is null when neither is present.
const CharElement *find_orcid(const Person &person) {
  if (!person.comment.is_strings()) {
    return nullptr;
  }
  const std::vector<CharElement> &elements = person.comment.elements;
  for (const CharElement &element : elements) {
    // The name alone decides and the value is not examined, so the element returned may hold an
    // identifier that `is_valid_orcid` rejects.
    if (element.name == "ORCID") {
      return &element;
    }
  }
  // A second loop instead of one combined pass, because an unnamed address early in the list must
  // not hide a named element further on.
  for (const CharElement &element : elements) {
    std::string_view rest;
    // The order of these conditions matters: `has_scheme` fills in `rest` before it is read, and
    // the prefix test ensures that `substr` is not asked to start past the end. Only the shape is
    // tested, so an address with a wrong check character is still found. A value that starts with
    // `<` or lacks a scheme is not.
    if (!element.name && has_scheme(element.value, rest) && rest.starts_with(kOrcidHost) &&
        is_orcid_shape(rest.substr(kOrcidHost.size()))) {
      return &element;
    }
  }
  return nullptr;
}

// Unlike the ORCID search there is no fallback to unnamed addresses; the first element named
// exactly `ROR` is returned, whatever its value. The pointer has the same lifetime as the person's
// comment elements.
const CharElement *find_ror(const Person &person) {
  if (!person.comment.is_strings()) {
    return nullptr;
  }
  for (const CharElement &element : person.comment.elements) {
    if (element.name == "ROR") {
      return &element;
    }
  }
  return nullptr;
}

// Tests the form only, four groups of four joined by hyphens, and not whether the check character
// fits. `find_orcid` uses it on its own, and `is_valid_orcid` relies on it before reading fixed
// positions.
bool is_orcid_shape(std::string_view text) {
  // 4 + 1 + 4 + 1 + 4 + 1 + 4 bytes, hyphens at 4, 9 and 14.
  if (text.size() != 19) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The remainder is 4 at indexes 4, 9 and 14, the three hyphen positions. The other 16
    // positions take digits, except that index 18, the last, may also be a capital `X`; a
    // lower-case `x` is refused.
    if (i % 5 == 4) {
      if (c != '-') {
        return false;
      }
    } else if (!is_ascii_digit(c) && !(i == 18 && c == 'X')) {
      return false;
    }
  }
  return true;
}

// Computes the ISO 7064 MOD 11-2 check character for the digits that come before it. The digits
// `12` get the weights 4 and 2, so the sum is 1*4 + 2*2 = 8, and (12 - 8) % 11 gives `4`. The
// argument must hold ASCII digits only, without hyphens, since each byte has the value of `0`
// subtracted from it.
char orcid_check_character(std::string_view digits) {
  unsigned long long sum = 0;
  // The first digit weighs 2 to the power of the digit count and the last weighs 2; for the 15
  // digits of an ORCID that is 32768 down to 2. The shift is defined only while the count is below
  // the width of the type, so this does not suit text of arbitrary length.
  unsigned long long weight = 1ULL << digits.size();
  for (const char c : digits) {
    sum += static_cast<unsigned long long>(c - '0') * weight;
    weight >>= 1U;
  }
  // `sum % 11` is at most 10, so the unsigned subtraction cannot wrap below zero. The outer
  // remainder brings 11 and 12 back to 0 and 1: a sum of 0 gives the check value 1.
  const unsigned long long check = (12 - sum % 11) % 11;
  // Ten does not fit in one digit and is written `X`. Fourteen zeros followed by a 1 give the sum
  // 2, then (12 - 2) % 11 = 10, and so `X`.
  return check == 10 ? 'X' : static_cast<char>('0' + check);
}

// Accepts the bare identifier, the host followed by the identifier, or a full `http` or `https`
// address, each with or without angle brackets.
bool is_valid_orcid(std::string_view value) {
  std::string_view text = strip_angle_brackets(value);
  std::string_view rest;
  if (has_scheme(text, rest)) {
    // After a scheme the host is required; an address on another host is refused even if it ends
    // in a well-formed identifier.
    if (!rest.starts_with(kOrcidHost)) {
      return false;
    }
    text = rest.substr(kOrcidHost.size());
  } else if (text.starts_with(kOrcidHost)) {
    text.remove_prefix(kOrcidHost.size());
  }
  // Whatever is left must be exactly the 19-byte identifier, so a trailing slash, a blank or a
  // query fails here. Passing also makes the indexes below valid.
  if (!is_orcid_shape(text)) {
    return false;
  }
  std::string digits;
  // Indexes 0 to 17 hold 15 digits and three hyphens. The check character at index 18 is left out
  // because it is compared with the result, not summed.
  for (std::size_t i = 0; i < 18; ++i) {
    if (text[i] != '-') {
      digits += text[i];
    }
  }
  return text[18] == orcid_check_character(digits);
}

// Strips optional angle brackets and an optional address prefix, then judges what remains by its
// length alone. There is no check character test as there is for an ORCID.
bool is_valid_ror(std::string_view value) {
  if (value.empty()) {
    return false;
  }
  std::string_view text = value;
  if (text.starts_with('<')) {
    text.remove_prefix(1);
    if (text.empty()) {
      return false;
    }
  }
  if (text.ends_with('>')) {
    text.remove_suffix(1);
  }
  constexpr std::string_view kSecure = "https://";
  // Only `https` is recognised as a scheme here, unlike for an ORCID. An `http` prefix is not
  // removed, so its characters count towards the length tested at the end.
  if (text.starts_with(kSecure)) {
    // The host is tested before anything is removed, so the single `remove_prefix` below can drop
    // scheme and host together without running past the end.
    if (!text.substr(kSecure.size()).starts_with(kRorHost)) {
      return false;
    }
    text.remove_prefix(kSecure.size() + kRorHost.size());
  } else if (text.starts_with(kRorHost)) {
    text.remove_prefix(kRorHost.size());
  }
  // Counts Unicode characters, not bytes, so a non-ASCII letter counts once. Which characters they
  // are is not looked at.
  return utf8::count_scalars(text) == 9;
}

} // namespace orvex::linter::rules::packaging
