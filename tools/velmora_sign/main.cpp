#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "heap_pages.h"
#include "pades_core/errors.h"

int usage() {
  std::cerr
      << "Upotreba:\n"
         "  velmora-sign slots  MODUL\n"
         "  velmora-sign certs  MODUL [--slot N] [--token OZNAKA]      (PIN iz VELMORA_PIN)\n"
         "  velmora-sign sign   ULAZ IZLAZ [--level B-B|B-T|B-LT|B-LTA] [--tsa URL]\n"
         "  velmora-sign sign   ULAZ... (--out-dir FOLDER | --suffix TEKST) [--jobs N] [--json]\n"
         "                      (serija: jedna prijava na token, jedan red po dokumentu)\n"
         "                      (--p12 FAJL | --pkcs11 MODUL [--slot N] [--token OZNAKA]\n"
         "                                    [--cert-id HEKS | --cert-label OZNAKA]\n"
         "                                    [--key-label OZNAKA] [--final-pin-try])\n"
         "                      [--reason TEKST] [--location TEKST] [--contact TEKST]\n"
         "                      [--field IME] [--page N --box X0,Y0,X1,Y1]\n"
         "                      [--stamp-fields STAVKA,STAVKA,...] [--stamp-montenegrin]\n"
         "                      [--font PUTANJA]\n"
         "                      [--network-timeout SEKUNDE]   (sav mrežni rad potpisa, 60 s)\n"
         "  velmora-sign verify FAJL [--json] [--trust FAJL.pem]... [--no-system-trust] "
         "[--offline]\n"
         "                      [--report-xml IZVJESTAJ.xml]   (izvještaj o validaciji, XML)\n"
         "  velmora-sign extend ULAZ IZLAZ --level B-LT|B-LTA [--tsa URL] [--trust FAJL.pem]...\n"
         "                      [--no-system-trust] [--network-timeout SEKUNDE]\n"
         "  velmora-sign extend ULAZ... (--out-dir FOLDER | --suffix TEKST) --level ...  (serija)\n"
         "  (lozinka šifrovanog PDF-a, kad je potrebna: VELMORA_PDF_PASS)\n"
         "  velmora-sign KOMANDA --help   pomoć za komandu\n";
  return 2;
}

int main(int argc, char** argv) {
  prefer_huge_heap_pages();
  const std::vector<std::string> arguments = utf8_arguments(argc, argv);
  if (arguments.size() < 2) return usage();
  const std::string command = arguments[1];
  if (command == "-h" || command == "--help") {
    usage();
    return 0;
  }
  const Args args(arguments.begin() + 2, arguments.end());
  try {
    if (command == "slots") return cmd_slots(args);
    if (command == "certs") return cmd_certs(args);
    if (command == "sign") return cmd_sign(args);
    if (command == "verify") return cmd_verify(args);
    if (command == "extend") return cmd_extend(args);
  } catch (const std::exception& e) {
    std::cerr << pades_core::error_text(e) << "\n";
    return 1;
  }
  std::cerr << "Nepoznata komanda: „" << command
            << "“. Komande su slots, certs, sign, verify i extend.\n\n";
  return usage();
}
