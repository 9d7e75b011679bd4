# Lets groff break Japanese text: a zero-width break point (\:) after every full-width character
# of a text line, except before the marks that may not begin a line (、。ー small kana and
# closing brackets). Run with LC_ALL=C, on the Japanese manual page as it is installed.
/^[.']/!s/\(\xe3[\x80-\xbf][\x80-\xbf]\|[\xe4-\xe9][\x80-\xbf][\x80-\xbf]\|\xef[\xbc-\xbf][\x80-\xbf]\)/\1\\:/g
/^[.']/!s/\\:\(、\|。\|，\|．\|ー\|）\|」\|』\|】\|っ\|ゃ\|ゅ\|ょ\|ッ\|ャ\|ュ\|ョ\|ァ\|ィ\|ゥ\|ェ\|ォ\|ぁ\|ぃ\|ぅ\|ぇ\|ぉ\)/\1/g
/^[.']/!s/\(（\|「\|『\|【\)\\:/\1/g
