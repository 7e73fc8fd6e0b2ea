#!/usr/bin/perl
# Writes the linker version script of the kernel library: every name that a
# public header declares with ZAM_EXPORT is global, everything else local.
#   perl tools/exportmap.pl OUTPUT HEADER...
use strict;
use warnings;

my $out = shift @ARGV or die "usage: exportmap.pl OUTPUT HEADER...\n";
my %names;
for my $h (@ARGV) {
    open(my $fh, '<', $h) or die "$h: $!\n";
    local $/;
    my $text = <$fh>;
    close $fh;
    $text =~ s{/\*.*?\*/}{ }gs;       # block comments
    $text =~ s{//[^\n]*}{}g;          # line comments
    $text =~ s{^\s*#(?:[^\n]*\\\n)*[^\n]*}{}gm;   # preprocessor lines, continued ones too
    for my $stmt (split /[;{}]/, $text) {
        next unless $stmt =~ /\bZAM_EXPORT\b(.*)/s;
        my $d = $1;
        if ($d =~ /^[^(]*\(\s*\*\s*(\w+)\s*\)/s) {   # a function pointer
            $names{$1} = 1;
        } elsif ($d =~ /^[^(]*?(\w+)\s*\(/s) {        # a function
            $names{$1} = 1;
        } else {                                      # variables, arrays
            $d =~ s/=[^,]*//g;
            $d =~ s/\[[^\]]*\]//g;
            for my $part (split /,/, $d) {
                $names{$1} = 1 if $part =~ /(\w+)\s*$/;
            }
        }
    }
}
open(my $o, '>', "$out.tmp") or die "$out: $!\n";
# The version node ZAMKERNEL: see the framework library's ZAMAPI.
print $o "ZAMKERNEL {\n  global:\n";
print $o "    $_;\n" for sort keys %names;
# The toolkit the kernel links in, for the application and plug-ins: the
# C++ names of the namespace juce (functions, member functions, type
# information, virtual tables, thunks and the guards of static variables).
print $o "    $_;\n" for qw(_ZN4juce* _ZNK4juce* _ZTIN4juce* _ZTSN4juce* _ZTVN4juce* _ZTTN4juce*
                              _ZThn*_N4juce* _ZThn*_NK4juce* _ZTv*_N4juce* _ZTv*_NK4juce* _ZGVN4juce*
                              _ZZN4juce* _ZZNK4juce* _ZGVZN4juce* _ZGVZNK4juce*);
print $o "  local: *;\n};\n";
close $o;
rename("$out.tmp", $out) or die "$out: $!\n";
