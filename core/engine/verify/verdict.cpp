#include "engine/verify/verdict.h"

namespace pades_core::engine {

std::string indication_name(Indication indication) {
  switch (indication) {
    case Indication::TotalPassed:
      return "TOTAL-PASSED";
    case Indication::TotalFailed:
      return "TOTAL-FAILED";
    case Indication::Indeterminate:
      break;
  }
  return "INDETERMINATE";
}

Verdict verdict_for(Finding finding) {
  using enum Indication;
  switch (finding) {
    case Finding::Passed:
      return {TotalPassed, "",
              "Potpis je ispravan: dokument nije mijenjan na nedozvoljen način nakon "
              "potpisivanja, a certifikat potpisnika vodi do pouzdanog izdavača i nije opozvan, "
              "pa dokumentu možete vjerovati."};
    case Finding::PassedRevokedLater:
      return {TotalPassed, "",
              "Potpis je ispravan: certifikat potpisnika je kasnije opozvan, ali vremenski žig "
              "dokazuje da je potpis napravljen prije opoziva, dok je certifikat važio, a "
              "dokument nije mijenjan na nedozvoljen način, pa dokumentu možete vjerovati."};
    case Finding::Unreadable:
      return {TotalFailed, "FORMAT_FAILURE",
              "Potpis u dokumentu je oštećen ili nije u ispravnom formatu, pa ga nije moguće "
              "provjeriti; zatražite od pošiljaoca ispravno potpisan dokument."};
    case Finding::DigestMismatch:
      return {TotalFailed, "HASH_FAILURE",
              "Potpisani sadržaj dokumenta je izmijenjen nakon potpisivanja (otisak se ne "
              "poklapa sa potpisanim), pa dokumentu ne vjerujte i zatražite od pošiljaoca "
              "originalni potpisani fajl."};
    case Finding::SignatureValue:
      return {TotalFailed, "SIG_CRYPTO_FAILURE",
              "Kriptografska vrijednost potpisa se ne slaže sa certifikatom potpisnika "
              "(potpis je krivotvoren ili oštećen), pa potpisu ne vjerujte i zatražite novi "
              "potpisani dokument."};
    case Finding::PartialCoverage:
      return {TotalFailed, "FORMAT_FAILURE",
              "Potpis ne pokriva cijelu svoju reviziju dokumenta: osim mjesta rezervisanog za "
              "sam potpis, dio fajla je ostao nepotpisan i mogao je biti izmijenjen bez traga, "
              "pa ne znate da li vidite ono što je potpisano; zatražite od pošiljaoca ispravno "
              "potpisan dokument."};
    case Finding::Modified:
      return {TotalFailed, "FORMAT_FAILURE",
              "Dokument je nakon potpisivanja izmijenjen na način koji potpis ne dozvoljava "
              "(npr. sadržaj stranica), pa ono što vidite nije ono što je potpisano; zatražite "
              "od pošiljaoca originalni potpisani dokument."};
    case Finding::WeakAlgorithm:
      return {Indeterminate, "CRYPTO_CONSTRAINTS_FAILURE_NO_POE",
              "Potpis je napravljen algoritmom ili ključem koji više nije dovoljno siguran, a "
              "nema vremenskog žiga koji dokazuje da je potpis napravljen dok je taj algoritam "
              "bio prihvatljiv, pa se ne može isključiti da je naknadno krivotvoren; zatražite "
              "od potpisnika novi potpis savremenim algoritmom (npr. SHA-256 sa RSA ključem od "
              "najmanje 3072 bita ili sa ključem P-256), sa vremenskim žigom (nivo B-T ili "
              "viši)."};
    case Finding::NotYetValid:
      return {TotalFailed, "NOT_YET_VALID",
              "Certifikat potpisnika u trenutku potpisivanja još nije važio, pa potpis nije "
              "ispravan; zatražite dokument potpisan važećim certifikatom."};
    case Finding::Revoked:
      return {TotalFailed, "REVOKED",
              "Certifikat potpisnika je opozvan, a vremenski žig sadržaja dokazuje da je potpis "
              "napravljen tek nakon opoziva, pa potpis nije ispravan; zatražite od potpisnika "
              "novi potpis važećim certifikatom."};
    case Finding::RevokedNoPoe:
      return {Indeterminate, "REVOKED_NO_POE",
              "Certifikat potpisnika je opozvan, a nema vremenskog žiga koji dokazuje da je "
              "potpis napravljen prije opoziva, pa nije poznato da li je potpisano dok je "
              "certifikat važio; zatražite od potpisnika novi potpis važećim certifikatom, sa "
              "vremenskim žigom (nivo B-T ili viši)."};
    case Finding::NoSigningCertificate:
      return {Indeterminate, "NO_SIGNING_CERTIFICATE_FOUND",
              "Potpis ne sadrži certifikat potpisnika, pa nije moguće utvrditi ko je potpisao; "
              "zatražite dokument potpisan tako da certifikat bude priložen."};
    case Finding::SigningCertificateUnnamed:
      return {Indeterminate, "NO_SIGNING_CERTIFICATE_FOUND",
              "Potpis navodi certifikat potpisnika koji nije priložen ni uz potpis ni u "
              "dokumentu (priloženi certifikat nije onaj koji potpis navodi), pa nije moguće "
              "utvrditi ko je potpisao; zatražite dokument u kojem je priložen certifikat "
              "kojim je potpisano."};
    case Finding::NoChain:
      return {Indeterminate, "NO_CERTIFICATE_CHAIN_FOUND",
              "Certifikat potpisnika ne vodi do nijednog pouzdanog korijenskog certifikata, pa "
              "identitet potpisnika nije moguće potvrditi; ako vjerujete izdavaču, dodajte "
              "njegov korijenski certifikat među pouzdane."};
    case Finding::Expired:
      return {Indeterminate, "OUT_OF_BOUNDS_NO_POE",
              "Certifikat potpisnika je istekao, a nema vremenskog žiga koji dokazuje da je "
              "potpis nastao dok je certifikat važio; zatražite dokument potpisan važećim "
              "certifikatom i sa vremenskim žigom (nivo B-T ili viši)."};
    case Finding::ChainFailure:
      return {Indeterminate, "CERTIFICATE_CHAIN_GENERAL_FAILURE",
              "Lanac certifikata potpisnika se ne može potvrditi, pa identitet potpisnika nije "
              "moguće potvrditi; obratite se izdavaču certifikata ili pošiljaocu dokumenta."};
    case Finding::OverBudget:
      return {Indeterminate, "GENERIC",
              "Dokument sadrži neuobičajeno mnogo potpisa nad velikim dijelovima fajla, pa ovaj "
              "potpis nije provjeren da provjera ne bi trajala predugo; takav fajl je "
              "vjerovatno namjerno napravljen da optereti provjeru, pa mu ne vjerujte bez "
              "potvrde pošiljaoca."};
    case Finding::RevocationUnknown:
      break;
  }
  return {Indeterminate, "TRY_LATER",
          "Nije moguće utvrditi da li je certifikat potpisnika opozvan (u dokumentu nema "
          "podataka OCSP/CRL, a provjera preko mreže nije uspjela ili je isključena); pokušajte "
          "ponovo kasnije uz pristup internetu."};
}

}  // namespace pades_core::engine
