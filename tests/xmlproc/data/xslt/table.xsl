<?xml version="1.0"?>
<!-- An HTML table (written as XML): a row for each row of the source, a
     cell for each of its columns. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:variable name="cols" select="/table/cols/c"/>
  <xsl:template match="/">
    <html><body><table>
      <xsl:for-each select="/table/rows/r">
        <xsl:variable name="r" select="@n"/>
        <tr><xsl:for-each select="$cols"><td><xsl:value-of select="$r * ."/></td></xsl:for-each></tr>
      </xsl:for-each>
    </table></body></html>
  </xsl:template>
</xsl:stylesheet>
